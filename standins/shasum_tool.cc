/*
 * Hashes files with SHA-256 as shasum does. shasum_main parses the options, insists on algorithm
 * 256, then hashes each named file, or standard input for "-", through sha256_of with one 4 MiB
 * buffer shared by all files. A file that cannot be opened or read gets an error line and no
 * digest line, sets the exit status to 1, and the remaining files are still hashed.
 */
#include "standins/shasum_tool.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace kiln::standin {
namespace {

// Large reads keep the system-call count low; the kernel is told they are
// sequential so that it reads ahead.
constexpr std::size_t kBlock = 4 << 20;
// The results of both hints in sha256_of are ignored, so a file that is not a pipe simply refuses
// the pipe-size request.
constexpr int kPipeBytes = 1 << 20;  // the most a pipe may hold without privileges

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// The digest of everything `fd` holds, or the errno that stopped the read.
std::optional<std::string> sha256_of(int fd, char* buffer, int& error) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);  // from a pipe: a megabyte a read, not 64 KiB
  DigestContext digest;
  // A context that could not be made or set up is reported as ENOMEM, so the caller's strerror
  // still has a message to print.
  if (!digest.ctx || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1) {
    error = ENOMEM;
    return std::nullopt;
  }
  while (true) {
    const ssize_t n = ::read(fd, buffer, kBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other read error drops the partial digest, so nothing is printed for that file.
      error = errno;
      return std::nullopt;
    }
    EVP_DigestUpdate(digest.ctx, buffer, static_cast<std::size_t>(n));
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.ctx, bytes, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0xA5 becomes "a5", and SHA-256's 32 bytes become 64 characters.
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  return hex;
}

// The name as shasum prints it, and whether the line needs the leading "\".
std::pair<std::string, bool> printed_name(const std::string& name) {
  // A name without either character is returned as it is. Otherwise each backslash is doubled,
  // each line feed becomes a backslash and "n", and the caller starts the line with a backslash.
  if (name.find_first_of("\n\\") == std::string::npos) return {name, false};
  std::string out;
  for (const char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return {out, true};
}

int unknown_option(const std::string& option, std::ostream& err) {
  // The option is shown without its leading dashes: "-x" as x, "--algorithm" as algorithm.
  err << "Unknown option: " << option << "\nType shasum -h for help\n";
  return 1;
}

}  // namespace

int shasum_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> algorithm;
  bool binary = false;
  std::vector<std::string> files;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An argument is a file if it is "-", does not start with a dash, or follows "--". Options may
    // therefore also come after files.
    if (options_done || arg == "-" || !arg.starts_with("-")) {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-a" || arg == "--algorithm") {
      if (i + 1 == args.size()) return unknown_option(arg.substr(arg.find_first_not_of('-')), err);
      algorithm = args[++i];
    } else if (arg.starts_with("-a")) {
      algorithm = arg.substr(2);
    } else if (arg.starts_with("--algorithm=")) {
      algorithm = arg.substr(12);
    } else if (arg == "-b" || arg == "--binary") {
      binary = true;
    } else if (arg == "-t" || arg == "--text") {
      binary = false;
    } else {
      return unknown_option(arg.substr(arg.find_first_not_of('-')), err);
    }
  }
  // A missing -a fails here too, since an empty optional never equals "256". With several -a
  // options, the last one counts.
  if (algorithm != "256") {
    err << "shasum: Unrecognized algorithm\nType shasum -h for help\n";
    return 1;
  }
  if (files.empty()) files.push_back("-");

  const auto buffer = std::make_unique<char[]>(kBlock);
  int status = 0;
  for (const auto& file : files) {
    const bool standard_input = file == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    std::optional<std::string> digest;
    if (fd >= 0) {
      digest = sha256_of(fd, buffer.get(), error);
      if (!standard_input) ::close(fd);
    }
    if (!digest) {
      // A folder opens but fails on read, so it is reported here like a file that cannot be
      // opened.
      err << "shasum: " << file << ": " << std::strerror(error) << "\n";
      status = 1;
      continue;
    }
    const auto [name, escaped] = printed_name(file);
    // Text mode separates digest and name with two spaces; binary mode uses a space and "*".
    out << (escaped ? "\\" : "") << *digest << (binary ? " *" : "  ") << name << "\n";
  }
  out.flush();
  return status;
}

}  // namespace kiln::standin
