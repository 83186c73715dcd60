#pragma once
// Everything the comparison run asks of the window, listed in one place, in
// the run's own terms (control names in brackets where they help): what it
// means (show this pair, the pair is over, the sides changed places), never
// how to lay out or paint it. The window implements it; tests and the bench
// implement it with hosts that record or skip. The run never touches a widget.

#include <optional>
#include <string>

#include "engine/bitmap.h"
#include "engine/settings.h"
#include "imagelist/progress.h"
#include "search/pair_state.h"
#include "search/picture_loader.h"

namespace velmora {

// The captions under the two pictures (stI1, stI2), by Side: UTF-8, CR as
// line break; and which copy is the better one, if either.
struct PairCaptions {
  std::string Text[2];
  std::optional<Side> Better;
};

// A pair as the run hands it to the window.
struct PairView {
  Bitmap Pictures[2];       // by Side, decoded upright
  ViewPictureRef Views[2];  // made with the pictures for the view size the window gave, or null
  PairCaptions Captions;
};

class RunHost : public BusyHost {
 public:
  // The comparison settings as the settings page holds them now.
  virtual ComparisonSettings RunSettings() = 0;
  // Decimal separator of the user's locale, for the score in the captions.
  virtual std::string DecimalSeparator() = 0;

  // Locks the pages for the whole run: the user cannot leave the results
  // page while it is locked (PageLock, the Tag of pcMain, 1 or 0).
  virtual void SetPageLocked(bool locked) = 0;
  // Shows the results page ("Дубликаты"); the lock does not apply to the program.
  virtual void ShowResultsPage() = 0;

  // A found pair to show and to wait on: both pictures move across here,
  // once, and stay with the window until HidePair. The window shows them,
  // their captions and the decisions, laid out and painted as it sees fit.
  virtual void ShowPair(PairView pair) = 0;
  // The shown pictures trade sides (Swap), with what was made of them;
  // `captions` are the sides' new captions.
  virtual void SwapShownPair(PairCaptions captions) = 0;
  // The pair is over: off the screen, no decisions, no captions. The window
  // hands its pictures back, so that the run frees them off the window's thread.
  virtual void HidePair(Bitmap (&pictures)[2]) = 0;

  // One report at the very end of a run, after the window is unlocked and no
  // longer busy: every file that could not be opened or decoded, with its
  // error text. Not called when every file decoded. The run is over by then,
  // so a modal message box may be shown at once.
  virtual void ReportErrors(const std::string& message) = 0;
};

}  // namespace velmora
