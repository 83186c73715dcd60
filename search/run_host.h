#pragma once
// Everything the comparison run asks of the window, listed in one place, in
// the run's own terms (control names in brackets where they help). The window
// implements it; tests and the bench implement it with hosts that record or
// skip. The run never touches a widget.

#include <string>

#include "engine/bitmap.h"
#include "engine/settings.h"
#include "imagelist/progress.h"
#include "search/pair_state.h"
#include "search/picture_loader.h"

namespace velmora {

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
  // Redraws the window at once (Repaint of MainForm: FormPaint has run when it returns).
  virtual void Repaint() = 0;

  // The captions under the two pictures (stI1, stI2; UTF-8, CR as line break).
  virtual void SetPairCaptions(const std::string& first, const std::string& second) = 0;
  // Shows or hides the three decisions (bSwap, bDel2, bOk).
  virtual void ShowDecisionButtons(bool visible) = 0;
  // Clears the two pictures shown (Image1, Image2); for a swap also makes both
  // views 1 x 1 so the next layout sizes them afresh.
  virtual void ClearPairPictures(bool toOnePixel) = 0;
  // Disables the four scroll bars of the pair viewer.
  virtual void DisableViewerBars() = 0;
  // The decoded picture of one side (PairBitmap1, PairBitmap2), owned by the window.
  virtual Bitmap& PairBitmap(Side side) = 0;
  // The view picture made with that side's picture (when the window told the
  // loader a view size), or null: the window keeps it while the pair waits.
  virtual void SetPairView(Side /*side*/, ViewPictureRef /*view*/) {}
  virtual ViewPictureRef PairView(Side /*side*/) const { return nullptr; }

  // One report at the very end of a run, after the window is unlocked and no
  // longer busy: every file that could not be opened or decoded, with its
  // error text. Not called when every file decoded. The run is over by then,
  // so a modal message box may be shown at once.
  virtual void ReportErrors(const std::string& message) = 0;
};

}  // namespace velmora
