/*
 * Serves the compiled-in page files to WebKit under the app scheme. serve_assets registers
 * handle_request with a heap copy of the asset span, and delete_assets frees that copy when the
 * context releases the scheme. Each request is resolved through find_asset and answered by
 * respond, either with the asset's type or with a plain-text 404, and every answer carries the
 * content security policy.
 */
#include "app/asset_scheme.h"

#include <string>

#include "app/content_security_policy.h"

namespace kiln {
namespace {

void respond(WebKitURISchemeRequest* request, const void* bytes, gsize size, guint status, const std::string& type) {
  // The stream wraps the bytes without copying and has no free function, so the bytes must outlive
  // the response; the embedded assets and the static not-found text both do.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Also as a header, so that the page's own requests see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the heap span registered in serve_assets, so it is dereferenced here rather than used
  // as the span itself.
  const auto* assets = static_cast<const std::span<const EmbeddedAsset>*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = find_asset(*assets, path ? path : "");
  if (asset == nullptr) {
    static constexpr char kNotFound[] = "not found";
    respond(request, kNotFound, sizeof kNotFound - 1, 404, "text/plain");
    return;
  }
  respond(request, asset->bytes, asset->size, 200, std::string(mime_type(asset->path)));
}

void delete_assets(gpointer data) { delete static_cast<std::span<const EmbeddedAsset>*>(data); }

}  // namespace

void serve_assets(WebKitWebContext* context, std::span<const EmbeddedAsset> assets) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, handle_request,
                                         new std::span<const EmbeddedAsset>(assets), delete_assets);
  // Secure so the page gets crypto.subtle and storage; CORS-enabled so module
  // scripts (fetched in CORS mode) load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace kiln
