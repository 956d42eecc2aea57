#pragma once

// Names for SSH keys: the key's comment and the label shown beside it, made
// safe to put in a file name, an authorized_keys line and a settings field.

#include <string>
#include <string_view>

namespace kiln {

// ASCII letters (lower-cased), digits, ".", "_" and "-", at most 40 of them;
// "host" when nothing is left.
std::string sanitize_host(std::string_view host);

// The user's key name as lower-case words joined by single dashes, at most 60
// characters; "brenlowe-{host}" when nothing usable is left (the host alone
// when it already begins with "brenlowe").
std::string sanitize_key_name(std::string_view name, std::string_view host);

// "brenlowe-{host}-{four random base32 letters}" (without a second "brenlowe"
// for a host named after it), so that keys made for the same machine can be
// told apart.
std::string ssh_key_name_default(std::string_view hostname);

}  // namespace kiln
