// Writes the benchmark corpus (and, on request, the adversarial set) to a folder.
//
//   corpus_gen OUT_DIR [--seed N] [--mb N] [--files N] [--adversarial]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "corpus.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::error_code ec;
  // The error code overload keeps a failure from throwing. A folder that could not be made shows
  // up when the file below fails to open.
  std::filesystem::create_directories(path.parent_path(), ec);
  // Binary mode keeps carriage returns, NUL and invalid bytes exactly as generated.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(f);
}

int Usage() {
  std::fprintf(stderr,
               "usage: corpus_gen OUT_DIR [--seed N] [--mb N] [--files N] [--adversarial]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using kestrune::bench::CorpusOptions;
  if (argc < 2) return Usage();
  const std::filesystem::path root = argv[1];
  CorpusOptions options;
  bool adversarial = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value matches none of the branches that need one and ends
    // in the usage text.
    const bool hasValue = i + 1 < argc;
    if (a == "--seed" && hasValue) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--mb" && hasValue) {
      // The shift multiplies by 1,048,576, so "--mb 3" asks for 3,145,728 bytes.
      options.totalBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
    } else if (a == "--files" && hasValue) {
      options.files = std::atoi(argv[++i]);
    } else if (a == "--adversarial") {
      adversarial = true;
    } else {
      return Usage();
    }
  }
  std::uint64_t files = 0, bytes = 0;
  bool ok = true;
  kestrune::bench::GenerateCorpus(options, [&](kestrune::bench::CorpusFile f) {
    // The write stands before "&& ok" so that the remaining files are still attempted after one
    // has failed, while a single failure is enough for exit status 1.
    ok = WriteFile(root / f.path, f.content) && ok;
    ++files;
    bytes += f.content.size();
  });
  if (adversarial) {
    std::string crafted;
    // Each crafted line gets its own feed, the last one included.
    for (const std::string& line : kestrune::bench::AdversarialLines()) (crafted += line) += '\n';
    ok = WriteFile(root / "adversarial/crafted.txt", crafted) && ok;
    // The random set follows --seed, whereas the crafted lines use a fixed seed of their own.
    ok = WriteFile(root / "adversarial/random.txt",
                   kestrune::bench::RandomAdversarialText(options.seed, 20000)) &&
         ok;
    files += 2;
  }
  if (!ok) {
    std::fprintf(stderr, "corpus_gen: cannot write below %s\n", root.c_str());
    return 1;
  }
  std::printf("%llu files, %.1f MB in %s\n", static_cast<unsigned long long>(files),
              static_cast<double>(bytes) / 1e6, root.c_str());
  return 0;
}
