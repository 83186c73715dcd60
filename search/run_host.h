#pragma once
// Everything the comparison run asks of the window, listed in one place. The
// window implements it; tests implement it with a scripted host that records
// the calls. The run never touches a widget.

#include <string>

#include "engine/bitmap.h"
#include "engine/settings.h"
#include "imagelist/progress.h"

namespace velmora {

class RunHost : public BusyHost {
 public:
  // The comparison settings as the settings page holds them now.
  virtual ComparisonSettings RunSettings() = 0;
  // Decimal separator of the user's locale, for the score in the captions.
  virtual std::string DecimalSeparator() = 0;

  // PageLock (the Tag of pcMain): 1 keeps the user from changing pages.
  virtual void SetPageLock(int value) = 0;
  // Selects a page of pcMain from the program; the page lock does not apply.
  virtual void SelectPage(int index) = 0;
  // Repaint of MainForm: FormPaint at once.
  virtual void Repaint() = 0;

  // Caption texts of stI1 and stI2 (UTF-8, CR as line break).
  virtual void SetPairCaptions(const std::string& first, const std::string& second) = 0;
  // Shows or hides bSwap, bDel2 and bOk.
  virtual void ShowDecisionButtons(bool visible) = 0;
  // Clears the pictures shown by Image1 and Image2; for a swap also sizes both
  // controls to 1 x 1 so the next layout sizes them afresh.
  virtual void ClearPairPictures(bool toOnePixel) = 0;
  // Disables Img1_sH, Img1_sV, Img2_sH and Img2_sV.
  virtual void DisableViewerBars() = 0;
  // PairBitmap1 (side 1) and PairBitmap2 (side 2), owned by the window.
  virtual Bitmap& PairBitmap(int side) = 0;

  // One report at the very end of a run, after the window is unlocked and no
  // longer busy: every file that could not be opened or decoded, with its
  // error text. Not called when every file decoded. The run is over by then,
  // so a modal message box may be shown at once.
  virtual void ReportErrors(const std::string& message) = 0;
};

}  // namespace velmora
