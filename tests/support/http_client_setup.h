#pragma once
// The HTTP client made ready for a suite's transfers to 127.0.0.1: curl's global
// state, the client's own, and no proxy taken from the environment.
#include <curl/curl.h>

#include "core/sockets/UTL_http.h"
#include "test_util.h"

namespace kt {

inline void http_client_setup() {
    curl_global_init(CURL_GLOBAL_ALL);
    UTL_http_init();
    clear_proxy_environment();
}

}  // namespace kt
