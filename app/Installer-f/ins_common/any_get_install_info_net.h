#pragma once
// The wizard step that fetches the install directory of the wanted release line
// from the download servers: the server list from the lookup server, then the
// zipped directory from the list's first server. Each frame advances the download
// by one poll, so the window keeps drawing while the transfers run.
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ins_wizard.h"
#include "core/utils/result_code.h"

class UTL_http_request;
class any_get_install_info_net;

class download_directory {
public:
    enum state_t { not_started, fetching_server_list, fetching_directory, done, failed, too_old };

    // Copies the step's flags; the beta line is wanted only when the step allows
    // betas and the user wishes them.
    explicit download_directory(const any_get_install_info_net& step);
    // Cancels whichever transfer still runs and waits for its thread.
    ~download_directory();
    download_directory(const download_directory&) = delete;
    download_directory& operator=(const download_directory&) = delete;

    // At most one transition; never blocks.
    void do_work();
    // 0 to 25 for the server list, 25 to 100 for the directory, 0 otherwise.
    float progress_percent() const;

    state_t state = not_started;
    result_code error_code = 0;  // valid in failed
    std::unique_ptr<UTL_http_request> server_list_request;
    std::unique_ptr<UTL_http_request> directory_request;
    bool demo = false;
    bool full_product = false;
    bool want_beta = false;
    // The too-old alert has been shown for this download.
    bool told_too_old = false;

private:
    void fail(result_code code);
    // A finished transfer that failed: its block logged (for a failure of the
    // connection), the request ended and the download failed. False when it succeeded.
    bool transfer_failed(std::unique_ptr<UTL_http_request>& request, const char* headline, int line);
    // The reader's answer: 5 too old, other non-zero unreadable. False when read.
    bool read_failed(int rc);
};

class any_get_install_info_net : public wizard_func {
public:
    // texts, already translated: the page title, the opening sentence, the server
    // sentence ("%1:server name%") and the progress sentence ("%1:progress%").
    any_get_install_info_net(wizard_collection* owner, bool full_product, bool demo, bool betas_allowed,
                             std::vector<std::string> texts);
    ~any_get_install_info_net() override;

    wizard_target go(wizard_page& page) override;
    // A full-product wizard whose directory came from a product disc passes over the step.
    wizard_func* resolve() override;
    // Cancels the download under way; nothing is recorded as a failure.
    void on_leave() override;
    // Back passes over the step: going back to it would only fetch again.
    int skip_when_going_back() override { return 1; }

    bool full_product;
    bool demo;
    bool betas_allowed;
    std::vector<std::string> texts;
    std::unique_ptr<download_directory> directory_download;

private:
    const std::string& text(size_t i) const;
};
