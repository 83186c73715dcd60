#pragma once
// The image list as lvImages shows it: three columns, the texts formatted
// here from the list's numbers ("5,13 Кб", "1024x768") with the locale's
// decimal separator as it was when the model was made (one separator for the
// program's whole run), and "Deleted" in place of the path of a marked entry.
// Never sorted; the view hears of every change of the list as it happens.

#include <QAbstractTableModel>
#include <QString>

#include <string>
#include <string_view>

#include "imagelist/image_list.h"

namespace velmora::ui {

class ImageListModel final : public QAbstractTableModel, private ImageListObserver {
  Q_OBJECT
 public:
  ImageListModel(ImageList& list, QObject* parent);
  ~ImageListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void BeginInsert(int first, int last) override;
  void EndInsert() override;
  void BeginRemove(int first, int last) override;
  void EndRemove() override;
  void BeginReset() override;
  void EndReset() override;
  void Changed(int first, int last) override;

  ImageList& list_;
  const std::string separator_;
};

// A name as the list shows it: undecodable bytes and control characters as
// U+FFFD, so any name shows on one line.
QString DisplayCaption(std::string_view caption);

}  // namespace velmora::ui
