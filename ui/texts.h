#pragma once
// Every text of the window that reaches the user, in one place: page and
// control captions, column headers, the open dialog's filters, the About
// page. The window's title is generated with the version (velmora/version.h).

namespace velmora::texts {

// Pages of pcMain and the sub-pages of pcProcessMode.
inline constexpr char kFilesPage[] = "Файлы";
inline constexpr char kProcessPage[] = "Обработка";
inline constexpr char kResultPage[] = "Дубликаты";
inline constexpr char kAboutPage[] = "О программе";
inline constexpr char kExpertPage[] = "Эксперт";
inline constexpr char kQuickPage[] = "Быстрая настройка";

// The file list's columns, and the widest texts the two narrow ones show.
inline constexpr char kNameColumn[] = "Имя файла";
inline constexpr char kSizeColumn[] = "Размер файла";
inline constexpr char kDimensionsColumn[] = "Размеры рисунка";
inline constexpr char kWidestSize[] = "99999,99 Кб";
inline constexpr char kWidestDimensions[] = "99999x99999";

// Group box captions keep their blanks, which frame them in the border.
inline constexpr char kPreviewBox[] = " Предпросмотр ";
inline constexpr char kPointCountBox[] = " Количество точек для анализа ";
inline constexpr char kDirectionCountBox[] = " Плотность точек для анализа ";
inline constexpr char kSensitivityBox[] = " Чувствительность ";
inline constexpr char kDistributionBox[] = " Распределение опорных точек ";
inline constexpr char kFirstPictureBox[] = " Первая картинка ";
inline constexpr char kSecondPictureBox[] = " Вторая картинка ";

// Buttons.
inline constexpr char kAddButton[] = "Добавить файлы";
inline constexpr char kStrikeOutButton[] = "Вычеркнуть файлы";
inline constexpr char kEraseButton[] = "Стереть файлы";
inline constexpr char kNextButton[] = "Дальше";
inline constexpr char kExitButton[] = "Выход";
inline constexpr char kGoButton[] = "Обработать";
inline constexpr char kSwapButton[] = "Поменять местами";
inline constexpr char kDeleteButton[] = "Удалить";
inline constexpr char kSkipButton[] = "Пропустить";
inline constexpr char kStopToolTip[] = "Остановить";

// The captions under the three quick presets, in preset order.
inline constexpr const char* kPresetCaptions[] = {
    "Одинаковые обои, фотографии",
    "Обработанные фотографии",
    "Похожие изображения",
};

// What the file page says after adding: how many rows came, and how many
// chosen or dropped files were passed over.
inline constexpr char kAddedCountFormat[] = "Добавлено файлов: %1";
inline constexpr char kSkippedCountFormat[] = ", пропущено файлов: %1";
inline constexpr char kSkippedToolTip[] =
    "Пропущены выбранные или перетащенные файлы, которые не читаются как "
    "JPEG-рисунок или пусты (из папок считаются только файлы .jpg и .jpeg). "
    "Повторы уже добавленных файлов не считаются.";

// The open dialog's two filters, and its column of file types.
inline constexpr char kJpegFilesFilter[] = "JPEG-файлы (*.jpeg *.jpg)";
inline constexpr char kAllFilesFilter[] = "Все файлы (*)";
inline constexpr char kFolderType[] = "Папка";
inline constexpr char kJpegFileType[] = "Рисунок JPEG";
inline constexpr char kOtherFileType[] = "Файл";

// The About page: the link, and what its picture says.
inline constexpr char kProgramPageLink[] = " страница программы ";
inline constexpr char kAboutName[] = "Вельмора";
inline constexpr char kAboutVersionPrefix[] = "версия ";
inline constexpr char kAboutTagline[] = "поиск похожих изображений";

// What the results page says once a run is over, and while a close waits
// for the run to end.
inline constexpr char kRunFinished[] = "Сравнение завершено";
inline constexpr char kRunStopped[] = "Сравнение остановлено";
inline constexpr char kRunCountsFormat[] = "Показано пар: %1. Удалено файлов: %2.";
inline constexpr char kClosePending[] =
    "Программа закроется, когда сравнение закончится. Esc закончит его сейчас.";

// A double click on a file the desktop has no program for, or could not open.
inline constexpr char kNoProgramFormat[] =
    "Файл «%1» нечем открыть: на этом компьютере для JPEG-рисунков не назначена программа "
    "просмотра";
inline constexpr char kOpenFailedFormat[] = "Не удалось открыть файл «%1»";

// The report of an error that carries no text of its own.
inline constexpr char kUnexpectedError[] = "Непредвиденная ошибка";

// The program's web page, opened from the About page.
inline constexpr char kProgramPageAddress[] = "https://velmora.example/soft/?id=008";

}  // namespace velmora::texts
