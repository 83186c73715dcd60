#pragma once
// Every text of the window that reaches the user, in one place: page and
// control captions, column headers, the open dialog's filters, the About
// page. The window's title is generated with the version (velmora/version.h).

namespace velmora::texts {

// Pages of pcMain and the sub-pages of pcProcessMode.
inline constexpr char kFilesPage[] = "Файлы";
inline constexpr char kProcessPage[] = "Обработка";
inline constexpr char kResultPage[] = "Дубликаты";
inline constexpr char kGroupsPage[] = "Группы";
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
inline constexpr char kKeepBetterButton[] = "Оставить лучшую";
inline constexpr char kFindGroupsButton[] = "Найти группы";
inline constexpr char kMarkAllButBestButton[] = "Отметить все, кроме лучших";
inline constexpr char kClearMarksButton[] = "Снять отметки";
inline constexpr char kInvertMarksButton[] = "Обратить отметки";
inline constexpr char kDeleteMarkedButton[] = "Удалить отмеченные";
inline constexpr char kBackToGroupsButton[] = "Назад к группам";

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

// Tool tips: what a control does and, for a setting, which way finds more
// pairs and which fewer. %1 stands for a sensitivity, written with the
// window's decimal separator.
inline constexpr char kAddTip[] =
    "Добавить JPEG-файлы в список. Файлы и целые папки можно и перетащить в окно.";
inline constexpr char kStrikeOutTip[] =
    "Убрать выбранные строки из списка. Файлы на диске остаются.";
inline constexpr char kEraseTip[] =
    "Переместить файлы выбранных строк в корзину, без вопроса. С Shift — удалить насовсем.";
inline constexpr char kNextTip[] = "Перейти к настройкам сравнения.";
inline constexpr char kExitTip[] = "Закрыть программу.";
inline constexpr char kGoTip[] =
    "Сравнить каждый рисунок списка с каждым и показать по очереди пары, похожие не меньше, "
    "чем задано чувствительностью.";
inline constexpr char kPointCountTip[] =
    "Сколько точек каждого рисунка сравнивается (от 1 до 500). Больше точек — сравнение "
    "подробнее, но дольше; меньше — быстрее, но сходство оценивается грубее и в пары чаще "
    "попадают случайно похожие рисунки.";
inline constexpr char kDirectionCountTip[] =
    "На сколько направлений от центра рисунка расходятся точки (от 1 до 360): точки идут по "
    "спирали, точка номер i лежит на направлении i по кругу. Больше направлений — точки "
    "ровнее покрывают рисунок; в быстрых настройках точек в десять раз больше, чем "
    "направлений (десять витков спирали). Число пар от этого меняется мало.";
inline constexpr char kSensitivityTip[] =
    "Насколько похожими должны быть два рисунка, чтобы стать парой: наименьшая корреляция "
    "(от %1 до 1). Выше — строже: пар меньше, и только очень близкие. Ниже — пар больше, "
    "в том числе просто похожие рисунки. 1 — только рисунки с одинаковыми цветами во всех "
    "точках.";
inline constexpr const char* kPresetTips[] = {
    "Строже всего: 500 точек, 50 направлений, чувствительность %1. Находит почти "
    "одинаковые файлы: ту же фотографию, пересохранённую или уменьшенную (и то не всякую). "
    "Осветлённые, обрезанные и отражённые копии обычно пропускает.",
    "300 точек, 30 направлений, чувствительность %1. Находит и обработанные копии: "
    "уменьшенные, пересохранённые, осветлённые или затемнённые. Копии, обрезанные на "
    "несколько процентов, — лишь иногда, отражённые — нет.",
    "Мягче всего: 170 точек, 17 направлений, чувствительность %1. Находит ещё и часть "
    "слегка обрезанных копий, зато парой может оказаться и просто похожий рисунок. "
    "Отражённые копии не находит.",
};
inline constexpr char kSkipTip[] =
    "Оставить оба файла и перейти к следующей паре (клавиши → или N).";
inline constexpr char kDeleteTip[] =
    "Переместить второй, правый файл в корзину и перейти к следующей паре (клавиша Delete). "
    "С Shift (Shift+Delete) — удалить насовсем, без корзины.";
inline constexpr char kSwapTip[] =
    "Поменять файлы местами в списке: слева станет правый, и «Удалить» удалит другой файл "
    "(клавиша S).";
inline constexpr char kKeepBetterTip[] =
    "Оставить лучшую копию — с большим числом точек, при равном — больший файл, при равном — "
    "более старый — и переместить другую в корзину (клавиша B; с Shift — удалить насовсем). "
    "Лучшая копия отмечена в подписи словом «лучше»; когда копии равны, кнопка недоступна.";
inline constexpr char kStopTip[] = "Остановить (Esc)";
inline constexpr char kFindGroupsTip[] =
    "Сравнить каждый рисунок списка с каждым, как «Обработать», но не останавливаться на "
    "парах, а показать найденные файлы группами на странице «Группы»: в каждой группе лучшая "
    "копия и похожие на неё файлы.";
inline constexpr char kMarkAllButBestTip[] =
    "Отметить в каждой группе все файлы, кроме лучшей копии.";
inline constexpr char kClearMarksTip[] = "Снять все отметки.";
inline constexpr char kInvertMarksTip[] =
    "Отметить неотмеченные файлы групп и снять отметки с отмеченных.";
inline constexpr char kDeleteMarkedTip[] =
    "Переместить отмеченные файлы в корзину (после одного вопроса). Группы, в которых "
    "останется один файл, исчезнут.";
inline constexpr char kBackToGroupsTip[] =
    "Вернуться к списку групп (Esc). F — показать рисунки целиком или в натуральную величину.";

// The groups page: its columns, the reference's mark, what it says of the
// groups, the question before the deletion and what became of it.
inline constexpr char kGroupFileColumn[] = "Файл";
inline constexpr char kGroupDateColumn[] = "Дата";
inline constexpr char kGroupScoreColumn[] = "Сходство";
inline constexpr char kReferenceMark[] = "лучшая";
inline constexpr char kGroupsHint[] =
    "Добавьте файлы и нажмите «Найти группы» на странице «Обработка».";
inline constexpr char kGroupsFoundFormat[] = "Групп: %1, файлов в них: %2. Отмечено: %3";
inline constexpr char kMarkedSizeFormat[] = " (%1)";
inline constexpr char kGroupsStoppedNote[] = " Поиск остановлен: найдено не всё.";
inline constexpr char kNoGroupsFound[] = "Похожих файлов не найдено.";
inline constexpr char kNoGroupsLeft[] = "Групп больше нет.";
inline constexpr char kDeleteMarkedQuestionFormat[] =
    "Переместить в корзину отмеченные файлы: %1 (%2)?";
inline constexpr char kMovedToTrashFormat[] = "Перемещено в корзину файлов: %1.";
inline constexpr char kNotMovedHeading[] = "Не удалось переместить в корзину файлы:";
inline constexpr char kKeysHintGroups[] =
    "Стрелки — по файлам, пробел — отметить, Enter — сравнить с лучшей (Esc — назад).";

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

// The busy panel's count beside its percentage: the units done of all.
inline constexpr char kCountFormat[] = "%1 из %2";

// What the results page says once a run is over, and while a close waits
// for the run to end.
inline constexpr char kFreshResultsHint[] = "Добавьте файлы и нажмите «Обработать»";
inline constexpr char kRunFinished[] = "Сравнение завершено";
inline constexpr char kRunStopped[] = "Сравнение остановлено";
inline constexpr char kRunCountsFormat[] = "Показано пар: %1. Перемещено в корзину: %2.";
inline constexpr char kRunForGoodFormat[] = " Удалено насовсем: %1.";
// How far the review of the pairs has come, while a pair waits.
inline constexpr char kPairNumberFormat[] = "Пара %1";
inline constexpr char kPairsLeftFormat[] = ", осталось не больше %1";
inline constexpr char kLastPair[] = ", последняя";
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
