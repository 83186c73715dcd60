// Handlers whose work lives in the list and adding code.
// Each is wired to its control already; until that code lands they do nothing.

#include "ui/main_form.h"

void TMainForm::bAddClick(QObject*) {}
void TMainForm::bDelClick(QObject*) {}
void TMainForm::bEraseClick(QObject*) {}
void TMainForm::lvImagesSelectItem(QObject*, int, bool) {}
void TMainForm::lvImagesDblClick(QObject*) {}
void TMainForm::WMDropFiles(std::vector<std::filesystem::path>) {}
