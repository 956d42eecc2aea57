// Time to answer one page of the burn history from a ledger of many
// records: the newest page, one from the middle, and the oldest. Prints the
// median and the slowest of many runs of each, in milliseconds.
//   kiln-history-page [records] [page-size] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "flash/burn_history.h"
#include "flash/ledger.h"

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::size_t page_size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 200;
  char folder[] = "/tmp/kiln-history-bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/burn-ledger.jsonl";

  // Records like a real flash's, one damaged line in every thousand.
  std::string ledger;
  std::vector<std::uint64_t> offsets;
  for (int n = 0; n < records; ++n) {
    offsets.push_back(ledger.size());
    if (n % 1000 == 999) {
      ledger += "{\"device\":\"/dev/disk4\",\"iso\":\n";
      continue;
    }
    const kiln::LedgerCtx ctx{"Tovrin-Server-Intel-44-0.3.2-unattended.iso", "0.3.2",
                              "/dev/disk" + std::to_string(n % 9), std::string(64, 'a' + n % 6)};
    ledger += kiln::ledger_line(ctx, n % 5 == 0 ? "failed" : "success",
                                "Flash complete — read-back verified, bootable USB written.", "2026-12-13T10:00:00Z") +
              "\n";
  }
  if (auto written = kiln::write_file_atomically(path, ledger); !written) return 1;

  struct Page {
    const char* name;
    std::optional<std::uint64_t> before;
  };
  const Page pages[] = {
      {"newest", std::nullopt}, {"middle", offsets[offsets.size() / 2]}, {"oldest", offsets[page_size]}};
  std::printf("ledger: %d records, %zu bytes; page of %zu; %d runs each\n", records, ledger.size(), page_size, runs);
  for (const auto& page : pages) {
    std::vector<double> ms;
    std::size_t got = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const auto answer = kiln::read_burn_history(path, page_size, page.before);
      const auto end = std::chrono::steady_clock::now();
      if (!answer) {
        std::fprintf(stderr, "%s\n", answer.error().c_str());
        return 1;
      }
      got = answer->records.size();
      ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-7s page: %zu records, median %.3f ms, slowest %.3f ms\n", page.name, got, ms[ms.size() / 2],
                ms.back());
  }
  std::remove(path.c_str());
  ::rmdir(folder);
  return 0;
}
