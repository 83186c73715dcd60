/*
 * Draws one progress line per phase on a terminal: a carriage return and an erase to the end of
 * the line let each drawing overwrite the one before. Show keeps the latest point and its time and
 * draws at most once per kRedrawInterval. A change of Label ends the old line, with its last state
 * and a newline, and starts timing the new phase. Hide erases the line without ending it, and
 * Finish ends it. lineDrawn_ records that the phase has a line still needing its newline, and
 * onScreen_ that this line is visible now.
 */
#include "find/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace velmora::find {
namespace {

constexpr int kBarWidth = 30;

// Characters (not bytes) of UTF-8 text: the status texts are Cyrillic.
int Columns(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
  // once; each is taken as one column.
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// `text` cut to at most `columns` characters.
std::string Cut(const std::string& text, int columns) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts before the first byte of the character numbered `columns` from zero, so no character is
    // split: for "abc" cut to 2, seen reaches 2 at index 2 and "ab" is returned.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && seen++ == columns) {
      return text.substr(0, i);
    }
  }
  return text;
}

}  // namespace

std::string DurationText(double seconds) {
  // Negative times count as zero, and times are rounded to whole seconds: 3725 s gives "1:02:05",
  // and 65.4 s gives "1:05".
  const long long s = std::llround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

// The width is taken as at least 20 columns, however narrow the terminal claims to be.
ProgressBar::ProgressBar(std::FILE* out, bool enabled, int columns)
    : out_(out), enabled_(enabled), columns_(std::max(columns, 20)) {}

void ProgressBar::Show(const ProgressPoint& point, Clock::time_point now) {
  if (!enabled_) return;
  if (!started_ || point.Label != point_.Label) {
    EndLine();
    started_ = true;
    phaseStart_ = now;
  }
  point_ = point;
  pointTime_ = now;
  // A phase over within the interval leaves no line; no drawing comes
  // sooner than the interval after the one before.
  if (now - phaseStart_ < kRedrawInterval || now - lastDraw_ < kRedrawInterval) return;
  Draw(now);
}

void ProgressBar::Hide() {
  if (!onScreen_) return;
  // Hide leaves lineDrawn_ set, so a later EndLine still writes the phase's final line.
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  onScreen_ = false;
}

void ProgressBar::Finish() {
  if (enabled_) EndLine();
}

void ProgressBar::Draw(Clock::time_point now) {
  const std::string line = "\r" + Line(now) + "\x1b[K";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  lastDraw_ = now;
  lineDrawn_ = true;
  onScreen_ = true;
}

void ProgressBar::EndLine() {
  if (!lineDrawn_) return;
  // Drawn as of pointTime_, so the rate and the time left are those of the last point shown.
  const std::string line = "\r" + Line(pointTime_) + "\x1b[K\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  lineDrawn_ = false;
  onScreen_ = false;
}

std::string ProgressBar::Line(Clock::time_point now) const {
  std::string tail;
  char text[64];
  if (point_.Share >= 0) {
    // Floor, so 99.9% shows as 99%, and 100% appears only at a Share of 1.
    std::snprintf(text, sizeof text, " %3d%%", static_cast<int>(std::floor(point_.Share * 100)));
    tail += text;
  }
  if (point_.Total > 0) {
    std::snprintf(text, sizeof text, "  %lld/%lld files", point_.Done, point_.Total);
    tail += text;
    // The rate counts from the phase's start. For example, 200 of 1000 files in 10 s gives 20.0/s,
    // and 800 / 20 gives "0:40 left".
    const double seconds = std::chrono::duration<double>(now - phaseStart_).count();
    if (point_.Done > 0 && seconds > 0) {
      const double rate = static_cast<double>(point_.Done) / seconds;
      std::snprintf(text, sizeof text, ", %.1f/s", rate);
      tail += text;
      if (point_.Done < point_.Total) {
        tail += ", " + DurationText(static_cast<double>(point_.Total - point_.Done) / rate) + " left";
      }
    }
  } else if (point_.Share < 0) {
    std::snprintf(text, sizeof text, "  %lld files", point_.Done);
    tail += text;
  }
  std::string line = point_.Label;
  if (point_.Share >= 0) {
    // Room kept for the longest tail the phase can have, so that the bar
    // keeps its width while the numbers grow.
    const int tailRoom = point_.Total > 0 ? 46 : 5;
    // The last column is left unused, and 3 more are kept for " [" and "]". For example, 80
    // columns with a 10-character label and a file tail give 80 - 1 - 10 - 46 - 3 = 20, so the bar
    // is 20 wide; under 5 it is left out.
    const int room = columns_ - 1 - Columns(line) - std::max(Columns(tail), tailRoom) - 3;
    const int width = std::min(kBarWidth, room);
    if (width >= 5) {
      // The clamp keeps a Share above 1 inside the bar.
      const int filled = std::clamp(static_cast<int>(point_.Share * width), 0, width);
      line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    }
  }
  return Cut(line + tail, columns_ - 1);
}

}  // namespace velmora::find
