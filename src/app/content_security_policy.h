#pragma once

// What the page may load and run, sent with every response of our URI scheme
// and repeated in ui/index.html as a <meta http-equiv>. Every text the page
// shows comes from outside (drive names, volume labels, manifests, Wi-Fi
// names); should one ever reach the markup unescaped, it can run no script,
// load nothing from elsewhere and frame nothing. The page build emits no
// inline script, so no script hash is needed.

namespace kiln {

inline constexpr const char* kContentSecurityPolicy =
    "default-src kiln:; connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

}  // namespace kiln
