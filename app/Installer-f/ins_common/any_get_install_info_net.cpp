/*
 * Fetches the install directory over the network in two transfers. download_directory first gets
 * the server list from the lookup host, then the zipped directory from the first listed server's
 * release folder. The wizard step builds it on its first frame and calls do_work from go once a
 * frame. The progress bar gives the first quarter to the list and the rest to the directory. By
 * the final state it moves on, fails, or raises the too-old alert. Leaving the step or reaching an
 * outcome deletes the download and its requests.
 */
#include "app/Installer-f/ins_common/any_get_install_info_net.h"

#include <algorithm>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_failure_record.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/TRN_translate.h"

namespace {

// The place a failure block names when the transfer reports none: the repository
// path, not the build machine's.
const char* const step_source = "app/Installer-f/ins_common/any_get_install_info_net.cpp";
const char* const server_list_remote = "/_lookup_11_/server_list_11.txt";
const char* const server_list_local = "server_list_10.txt";
const char* const directory_local = "directory.txt";

std::string first_server_text() {
    const ins_server_list& list = ins_get_server_list();
    return list.servers.empty() ? std::string() : list.servers.front().host_and_path();
}

}  // namespace

// ------------------------------------------------------------ download_directory

download_directory::download_directory(const any_get_install_info_net& step)
    : demo(step.demo), full_product(step.full_product), want_beta(step.betas_allowed && ins_state().get_beta != 0) {}

download_directory::~download_directory() = default;

void download_directory::fail(result_code code) {
    // A failure must never read as success on the last page.
    error_code = code ? code : make_failure_code(rc_domain_own, 0);
    state = failed;
}

bool download_directory::transfer_failed(std::unique_ptr<UTL_http_request>& request, const char* headline,
                                         int line) {
    if (request->succeeded()) return false;
    const result_code code = request->get_result();
    // Only a failure of the connection itself gets the logged block; a server's
    // answer already says what went wrong.
    if (result_code_domain(code) == rc_domain_errno) ins_transfer_failure(headline, *request, step_source, line);
    // The request is deleted before the failure is recorded, so its transfer does not outlive the
    // failure.
    request.reset();
    fail(code);
    return true;
}

bool download_directory::read_failed(int rc) {
    // Read code 5 leads to too_old instead of failed; any other nonzero code fails as unreadable.
    if (rc == 5) {
        state = too_old;
        return true;
    }
    if (rc != 0) {
        fail(rc_downloaded_file_unreadable);
        return true;
    }
    return false;
}

void download_directory::do_work() {
    switch (state) {
        case not_started:
            server_list_request = std::make_unique<UTL_http_request>(
                "http://" + ins_lookup_host() + server_list_remote, installer_temp_folder() + server_list_local, false,
                std::string(), nullptr, nullptr, UTL_http_list_max_bytes);
            state = fetching_server_list;
            return;

        case fetching_server_list: {
            // Polled once a frame: returns until the transfer is done.
            if (!server_list_request->is_done()) return;
            if (transfer_failed(server_list_request, "Error getting server list: %s", __LINE__)) return;
            ins_server_list& list = ins_get_server_list();
            const int rc = UTL_read_server_list(installer_temp_folder() + server_list_local, list);
            // The request is dropped only after its file is read.
            server_list_request.reset();
            if (read_failed(rc)) return;
            // The directory always comes from the first server; a list without one
            // leaves nothing to ask.
            if (list.servers.empty()) {
                fail(rc_no_download_server);
                return;
            }
            ins_directory& dir = ins_get_directory();
            dir.clear();
            // The directory is cleared and its version set to -1 before reading, so nothing from
            // an earlier read remains.
            dir.version = -1;
            // A wanted beta wins over full_product; otherwise the full or the final folder.
            dir.release_folder = want_beta ? list.beta : full_product ? list.full : list.final;
            const std::string url =
                ins_url_encode_path("http://" + list.servers.front().host_and_path() + dir.release_folder + "/directory.txt.zip");
            directory_request = std::make_unique<UTL_http_request>(url, installer_temp_folder() + directory_local, true,
                                                                   std::string(), nullptr, nullptr,
                                                                   UTL_http_list_max_bytes);
            state = fetching_directory;
            return;
        }

        case fetching_directory: {
            if (!directory_request->is_done()) return;
            if (transfer_failed(directory_request, "Error getting directory: %s", __LINE__)) return;
            // The rate is taken only for the full product, before the request holding it is reset.
            if (full_product) directory_download_rate() = directory_request->get_rate();
            directory_request.reset();
            ins_directory& dir = ins_get_directory();
            const int rc = UTL_read_directory(installer_temp_folder() + directory_local, dir, ins_source::network);
            if (read_failed(rc)) return;
            dir.marker_version = -1;
            // done is set before current_disc and the tile marks, all in the frame the directory
            // is read.
            state = done;
            current_disc() = -1;
            if (full_product) mark_available_tiles();
            return;
        }

        case done:
        case failed:
        case too_old: return;
    }
}

float download_directory::progress_percent() const {
    if (state == fetching_server_list && server_list_request) {
        const float p = server_list_request->get_percent();
        // For example, the directory at 40 percent gives 25 + 40 * 0.75 = 55; a negative percent
        // counts as the start of its part.
        return p < 0 ? 0.0f : std::min(p, 100.0f) * 0.25f;
    }
    if (state == fetching_directory && directory_request) {
        const float p = directory_request->get_percent();
        return p < 0 ? 25.0f : 25.0f + std::min(p, 100.0f) * 0.75f;
    }
    return 0.0f;
}

// ------------------------------------------------------------ any_get_install_info_net

any_get_install_info_net::any_get_install_info_net(wizard_collection* owner_, bool full_product_, bool demo_,
                                                   bool betas_allowed_, std::vector<std::string> texts_)
    : wizard_func(owner_, "Check Servers", "Get Installation Info from Internet"),
      full_product(full_product_),
      demo(demo_),
      betas_allowed(betas_allowed_),
      texts(std::move(texts_)) {}

// Leaving the step has already ended any download; one still held here (a wizard
// torn down without leaving its step) must not outlive the step with its thread.
any_get_install_info_net::~any_get_install_info_net() = default;

const std::string& any_get_install_info_net::text(size_t i) const {
    static const std::string none;
    return i < texts.size() ? texts[i] : none;
}

wizard_target any_get_install_info_net::go(wizard_page& page) {
    page.title = text(0);
    page.back = previous();
    page.next = nullptr;
    // Made on the first frame of a visit; reset on done, failed or leaving.
    if (!directory_download) directory_download = std::make_unique<download_directory>(*this);
    download_directory& d = *directory_download;

    switch (d.state) {
        case download_directory::not_started:
        case download_directory::fetching_server_list:
            page.text = text(1);
            // Progress is read before do_work, so the first frame shows 0 before any request
            // exists.
            page.progress = d.progress_percent() * 0.01f;
            d.do_work();
            return this;

        case download_directory::fetching_directory: {
            const float p = d.progress_percent();
            // text(3) receives the whole percent, dropping the fraction.
            page.progress_text = TRN_substitute(text(3), std::to_string(static_cast<int>(p)));
            page.progress = p * 0.01f;
            page.text = TRN_substitute(text(2), first_server_text());
            d.do_work();
            return this;
        }

        case download_directory::done:
            // The download is deleted before next, so no request outlives the step.
            directory_download.reset();
            return next();

        case download_directory::failed: {
            // The code is copied before the reset that destroys its holder.
            const result_code code = d.error_code;
            directory_download.reset();
            return fail(code, result_code_text(code));
        }

        case download_directory::too_old:
            // The alert ends the installer after this frame; should a frame still come,
            // the user is not asked twice.
            if (!d.told_too_old) {
                d.told_too_old = true;
                check_installer_version(demo);
            }
            return this;
    }
    return this;
}

wizard_func* any_get_install_info_net::resolve() {
    // A full product whose directory came from disc skips this step when a next step exists.
    if (full_product && ins_get_directory().source == ins_source::disc) {
        wizard_target n = next();
        if (n.step()) return n.step();
    }
    return this;
}

// Deleting the download deletes any request in flight with it.
void any_get_install_info_net::on_leave() { directory_download.reset(); }
