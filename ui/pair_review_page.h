#pragma once
// The page "Дубликаты": two pictures side by side for the user to compare.
// Each is shown at full size in a view with a horizontal bar along its top
// and a vertical one along its left (moving one picture's bar moves the
// other's to the same relative place), or whole, scaled down to its view
// (F or a double click). Under each picture its caption; in the bars under
// the pictures the decision buttons. The page owns the pictures while they
// are shown, and decides how and when they are painted.
//
// The page does not know what the pair is for: a way of reviewing results
// (the run's pairs, a group's file beside its reference) puts a pair on it,
// wires the buttons it shows to its own handlers and takes the pair away
// again. Every control's objectName is its member name.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "engine/bitmap.h"
#include "search/pair_state.h"
#include "search/picture_loader.h"
#include "ui/controls.h"
#include "ui/form_layout.h"
#include "ui/pair_viewer_layout.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QWheelEvent;

namespace velmora::ui {

class PairReviewPage : public QWidget {
 public:
  // What the page needs of the window it lives in.
  struct Hooks {
    // Runs a piece of work as an event handler: an escaping error is reported.
    std::function<void(const std::function<void()>&)> guard;
    // Whether a pair is on the viewer now (one the run waits on, or a group's).
    std::function<bool()> pairOnViewer;
    // Whether the run waits on the pair shown: a smooth fitted picture is
    // only of use then.
    std::function<bool()> runPairWaits;
    // The window's layout and paint, which lay out and paint this page too.
    std::function<void()> relayout;
    std::function<void()> repaint;
    // Esc while the run's pair waits (the window's Stop square is hidden then).
    std::function<void()> stop;
  };

  PairReviewPage();

  // Makes the page's controls in `layout` at the places designed for a page
  // of `designed` size.
  void Build(FormLayout& layout, QSize designed, Hooks hooks);
  // Forgets the window: from its destructor on, the events its teardown
  // still sends here (a hide, a focus change) must not call into it.
  void Unhook() { hooks_ = {}; }
  // Keys for the decision buttons and the viewer, once their clicks are wired.
  void ConnectKeys();

  // --- Controls ---
  QGroupBox* gbImage1 = nullptr;
  StaticText* stI1 = nullptr;
  QFrame* pImage1 = nullptr;
  QPushButton* bSwap = nullptr;
  QFrame* pImage_1 = nullptr;
  QFrame* Panel1 = nullptr;
  QScrollBar* Img1_sH = nullptr;
  QScrollBar* Img1_sV = nullptr;
  ImageView* Image1 = nullptr;
  QGroupBox* gbImage2 = nullptr;
  StaticText* stI2 = nullptr;
  QFrame* pImage2 = nullptr;
  QPushButton* bDel2 = nullptr;
  QPushButton* bOk = nullptr;
  // "Оставить лучшую": keeps the better copy, deletes the other (B).
  QPushButton* bKeep = nullptr;
  // "Пара 12, осталось не больше 30" while a pair waits.
  QLabel* lPairCount = nullptr;
  QFrame* pImage_2 = nullptr;
  QFrame* Panel2 = nullptr;
  QScrollBar* Img2_sH = nullptr;
  QScrollBar* Img2_sV = nullptr;
  ImageView* Image2 = nullptr;

  // --- The pair shown ---
  Bitmap PairBitmap1;
  Bitmap PairBitmap2;
  // Visible parts of the pair, 24 bits per pixel (blue, green, red bytes).
  static constexpr QImage::Format kViewBitmapFormat = QImage::Format_BGR888;
  QImage ViewBitmap1;
  QImage ViewBitmap2;
  bool ScrollSyncLock = false;
  // Both pictures of a pair scaled down to fit their views instead of at full
  // size; kept for the following pairs until toggled again.
  bool FitPictures = false;

  Bitmap& PairBitmap(Side side) { return side == Side::First ? PairBitmap1 : PairBitmap2; }
  // The view picture made with that side's picture (when the window told the
  // loader a view size), or null: kept while the pair is shown.
  void SetPairView(Side side, ViewPictureRef view);
  ViewPictureRef PairView(Side side) const;

  // Puts a pair on the page: both pictures (moved in), their view pictures
  // and captions (UTF-8, CR as line break). The window's next layout shows it.
  void TakePair(Bitmap first, Bitmap second, ViewPictureRef firstView, ViewPictureRef secondView);
  // The two pictures trade sides, with what was made of them.
  void SwapSides();
  // Takes the pictures off the page and hands them back (to be freed where
  // the caller likes); the views go empty and the bars stop.
  void GivePairBack(Bitmap (&pictures)[2]);
  void SetPairCaptions(const std::string& first, const std::string& second);
  // Shows or hides the decisions (bSwap, bDel2, bOk, bKeep) and lPairCount.
  void ShowDecisionButtons(bool visible);
  // Clears the two pictures shown (Image1, Image2); `toOnePixel` also makes
  // both views 1 x 1 so the next layout sizes them afresh.
  void ClearPairPictures(bool toOnePixel);
  // Disables the four scroll bars.
  void DisableViewerBars();

  // --- The window's layout and paint ---
  // The two halves side by side over the page's `width`; both views fill
  // their panels again first (SetFilling before the layout is applied).
  void FillViews();
  void PlaceHalves(int width);
  void LayoutPairViewer();
  void PaintPairViewer();
  // Has the pictures scaled to fit their views on `loader`'s threads.
  void UsePictureLoader(PictureLoader* loader);
  // Tells the picture loader the size of the views while the pictures are
  // shown whole, so that it makes them at that size along with decoding.
  void TellViewSize();
  // Start-up: the views as large as `screen` until the first layout; no pictures.
  void Start(QSize screen);
  // The window goes: nothing more is scaled, the pictures are freed.
  void Release();

  // --- Input ---
  // F, or a double click on either picture, while a pair is shown.
  void TogglePictureFit();
  // The wheel over a picture scrolls it, Shift+wheel sideways.
  void ScrollPictureByWheel(Side side, const QWheelEvent& event);
  // A viewer bar moved: the other picture's bar follows.
  void Img1_sHChange(QObject* Sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutViewerSide(Side side);
  void PaintViewerSide(Side side);
  // Has the side's picture scaled to `size` on the loader's threads.
  void RequestFit(Side side, QSize size);
  void FitArrived(int side, std::uint64_t ticket, const ViewPictureRef& made);
  bool PairOnViewer() const { return hooks_.pairOnViewer && hooks_.pairOnViewer(); }
  void Guard(const std::function<void()>& work) const;

  FormLayout* layout_ = nullptr;
  Hooks hooks_;
  PictureLoader* loader_ = nullptr;
  PairViewerLayout viewerLayout_;
  QImage fitPictures_[2];  // by Side, while FitPictures
  // Per side: the view picture the loader made with the picture, whether
  // fitPictures_ is the smooth one or the quick one shown until it comes,
  // the size asked of the loader and the ticket of that request.
  ViewPictureRef pairViews_[2];
  bool fitSmooth_[2] = {false, false};
  QSize fitRequested_[2];
  std::uint64_t fitTicket_[2] = {0, 0};
  // What the pair's views last showed, so that a repaint that changes
  // nothing costs nothing (the picture's cacheKey tells whether someone else
  // has changed it since).
  struct ViewerSideKey {
    const void* pixels = nullptr;
    int x = 0, y = 0;
    QSize view;
    qint64 picture = 0;
    bool operator==(const ViewerSideKey&) const = default;
  };
  ViewerSideKey viewerSideDrawn_[2];
};

}  // namespace velmora::ui
