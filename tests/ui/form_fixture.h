#pragma once
// A fresh main window per test under a comma locale, with the desktop seams
// (error box, opening addresses) recording instead of showing.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/file_url.h"
#include "ui/main_form.h"

namespace velmora::test {

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeForm(QLocale(QLocale::Russian, QLocale::Russia)); }
  void TearDown() override {
    form.reset();
    QLocale::setDefault(QLocale::c());
  }

  void MakeForm(const QLocale& locale, RunOptions runOptions = {}) {
    form.reset();
    errors.clear();
    opened.clear();
    QLocale::setDefault(locale);
    form = std::make_unique<TMainForm>(std::move(runOptions));
    form->showError = [this](const QString& text) { errors << text; };
    form->openUrl = [this](const QUrl& url) { opened << url; };
    form->openFile = [this](const std::filesystem::path& file) { opened << ui::FileUrl(file); };
  }

  // Drops `urls` onto the window as the desktop does: the drag enters, then
  // the drop. Returns whether the window accepted the drag.
  bool DropUrls(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    return enter.isAccepted();
  }
  static QUrl Url(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }
  // Lets queued drops reach the window.
  void SettleDrops() {
    for (int i = 0; i < 10 && form->PendingDropCount() > 0; ++i) QCoreApplication::processEvents();
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int i = 0; i < form->Images->Count(); ++i) out.push_back(form->Images->At(i).Caption);
    return out;
  }

  std::unique_ptr<TMainForm> form;
  QStringList errors;
  QList<QUrl> opened;
};

}  // namespace velmora::test
