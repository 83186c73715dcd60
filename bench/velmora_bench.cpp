// velmora-bench: the engine on the command line, for checking results and
// timing outside the program.
//
//   velmora-bench signature [-n N] [-f F] FILE
//   velmora-bench score [-n N] [-f F] FILE1 FILE2
//
// Errors print their exact text to stderr and exit with status 1.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/correlation.h"
#include "engine/jpeg_decoder.h"
#include "engine/sample_layout.h"
#include "engine/settings.h"
#include "engine/signature.h"

namespace {

using namespace velmora;

// What every subcommand is given: the settings and its file arguments.
struct Invocation {
  int N = 500;
  int F = 50;
  std::vector<std::string> files;
};

// A failure of the command line itself; its text is printed like any error.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int SettingValue(Setting s, const std::string& option, const std::string& text) {
  const std::optional<int> value = TypedCountValue(s, text);  // throws on non-numbers
  if (!value) {
    const SettingRange r = RangeOf(s);
    throw UsageError(option + " must lie in " + std::to_string(r.Min) + ".." +
                     std::to_string(r.Max));
  }
  return *value;
}

Invocation ParseArguments(const std::vector<std::string>& args) {
  Invocation inv;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-n" || a == "-f") {
      if (i + 1 == args.size()) throw UsageError(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "-n") {
        inv.N = SettingValue(Setting::PointCount, a, value);
      } else {
        inv.F = SettingValue(Setting::DirectionCount, a, value);
      }
    } else {
      inv.files.push_back(a);
    }
  }
  return inv;
}

void RequireFiles(const Invocation& inv, std::size_t count, const char* usage) {
  if (inv.files.size() != count) throw UsageError(std::string("usage: velmora-bench ") + usage);
}

struct Signed {
  JpegHeader size;
  std::unique_ptr<ImageSignature> signature = std::make_unique<ImageSignature>();
};

Signed SignFile(const std::string& path, int N, const DirectionTables& tables, int F) {
  Signed s;
  s.size = ComputeFileSignature(path, N, F, tables, *s.signature);
  return s;
}

int RunSignature(const Invocation& inv) {
  RequireFiles(inv, 1, "signature [-n N] [-f F] FILE");
  DirectionTables tables;
  tables.FillDirectionTables(inv.F);
  const Signed s = SignFile(inv.files[0], inv.N, tables, inv.F);
  for (int i = 1; i <= inv.N; ++i) {
    const PixelPos p = SamplePoint(tables, i, s.size.Width, s.size.Height, inv.N, inv.F);
    const std::uint8_t* bgr = s.signature->Samples[i - 1];
    std::printf("%d %d %d %d %d %d\n", i, p.x, p.y, bgr[0], bgr[1], bgr[2]);
  }
  std::printf("means %.17g %.17g %.17g\n", s.signature->MeanB, s.signature->MeanG,
              s.signature->MeanR);
  return 0;
}

int RunScore(const Invocation& inv) {
  RequireFiles(inv, 2, "score [-n N] [-f F] FILE1 FILE2");
  DirectionTables tables;
  tables.FillDirectionTables(inv.F);
  const Signed first = SignFile(inv.files[0], inv.N, tables, inv.F);
  const Signed second = SignFile(inv.files[1], inv.N, tables, inv.F);
  std::printf("%.17g\n", Correl(*first.signature, *second.signature, inv.N));
  return 0;
}

// Subcommands: add a row to extend the tool.
struct Command {
  std::string_view name;
  int (*run)(const Invocation&);
};
constexpr Command kCommands[] = {
    {"signature", RunSignature},
    {"score", RunScore},
};

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("usage: velmora-bench signature|score [-n N] [-f F] FILE...");
  for (const Command& c : kCommands) {
    if (args[0] == c.name) {
      return c.run(ParseArguments(std::vector<std::string>(args.begin() + 1, args.end())));
    }
  }
  throw UsageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
