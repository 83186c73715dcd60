// The pieces of velmora-find's output that carry a promise of their own:
// JSON strings that give every name's bytes back, and a progress line drawn
// at most ten times a second.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "find/json.h"
#include "find/progress_bar.h"
#include "tests/support/json_names.h"

namespace velmora::find {
namespace {

TEST(Json, NamesStayRecoverable) {
  const struct {
    std::string name;
    std::string literal;
  } cases[] = {
      {"photo.jpg", R"("photo.jpg")"},
      {"Фото 😀.jpg", R"("Фото 😀.jpg")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tline\n\r\x01\x1f", R"("tab\tline\n\r\u0001\u001f")"},
      {"\xff.jpg", R"("\udcff.jpg")"},
      {"\xc3", R"("\udcc3")"},                                    // cut short
      {"\xc0\xaf", R"("\udcc0\udcaf")"},                          // overlong
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},                // a surrogate's bytes
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},      // past U+10FFFF
      {"\xe2\x82\xac\xe2\x82", R"("€\udce2\udc82")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.name), c.literal);
    EXPECT_EQ(test::JsonStringBytes(JsonString(c.name)), c.name) << c.literal;
  }
  // Every two bytes come back as they were.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::string name = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(test::JsonStringBytes(JsonString(name)), name) << a << " " << b;
    }
  }
}

TEST(Json, ScoresReadBackExactly) {
  for (const double score : {1.0, 0.99, 0.9924375012222757, 1.0 / 3.0, -0.25}) {
    EXPECT_EQ(std::strtod(JsonNumber(score).c_str(), nullptr), score);
  }
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
}

// What the bar wrote into memory.
class Drawn {
 public:
  Drawn() : file_(open_memstream(&data_, &size_)) {}
  ~Drawn() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(ProgressBar, OneLinePerPhaseAtMostTenDrawingsASecond) {
  using namespace std::chrono_literals;
  Drawn drawn;
  ProgressBar bar(drawn.file(), true, 130);
  const ProgressBar::Clock::time_point t0{};
  // A phase over within a tenth of a second leaves no line.
  bar.Show({"Поиск повторов в списке...", 0.5}, t0);
  // 1,000 files in two seconds, reported every 2 ms.
  for (int k = 1; k <= 1000; ++k) {
    bar.Show({"Вычисление визуальных коэффициентов...", k / 1000.0, k, 1000}, t0 + 50ms + k * 2ms);
  }
  const auto pairsStart = t0 + 50ms + 2000ms;
  for (int k = 0; k <= 100; ++k) bar.Show({"Сверка изображений...", k / 100.0}, pairsStart + k * 5ms);
  bar.Finish();

  const std::string text = drawn.Text();
  EXPECT_EQ(text.find("Поиск"), std::string::npos);
  // Two seconds of files: at most 20 drawings and the line's end; half a
  // second of pairs: at most 5 and the end.
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  EXPECT_LE(count("\r"), 20u + 1u + 5u + 1u);
  EXPECT_GE(count("\r"), 10u);
  EXPECT_EQ(count("\n"), 2u) << "one line per phase";
  const std::string files = text.substr(0, text.find('\n'));
  const std::string last = files.substr(files.rfind('\r') + 1);
  EXPECT_EQ(last,
            "Вычисление визуальных коэффициентов... [##############################] 100%  "
            "1000/1000 files, 500.5/s\x1b[K");
  EXPECT_NE(text.find("Сверка изображений... [##############################] 100%\x1b[K\n"),
            std::string::npos);
  // The time left while files remain.
  EXPECT_NE(text.find(" left"), std::string::npos);
}

TEST(ProgressBar, DrawsNothingWhenNotEnabled) {
  Drawn drawn;
  ProgressBar bar(drawn.file(), false, 80);
  for (int k = 0; k < 100; ++k) {
    bar.Show({"Сверка изображений...", k / 100.0},
             ProgressBar::Clock::time_point{} + std::chrono::seconds(k));
  }
  bar.Hide();
  bar.Finish();
  EXPECT_EQ(drawn.Text(), "");
}

}  // namespace
}  // namespace velmora::find
