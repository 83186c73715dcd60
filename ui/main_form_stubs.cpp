// Handlers whose work lives in the run and pair viewer code.
// Each is wired to its control already; until that code lands they do nothing.

#include "ui/main_form.h"

void TMainForm::bGoClick(QObject*) {}
void TMainForm::sbOkClick(QObject*) {}
void TMainForm::sbDel1Click(QObject*) {}
void TMainForm::bSwapClick(QObject*) {}
void TMainForm::Img1_sHChange(QObject*) {}
void TMainForm::LayoutPairViewer() {}
void TMainForm::PaintPairViewer() {}
void TMainForm::DecisionWaitEnded() {}
