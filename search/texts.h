#pragma once
// Every text of the comparison run that reaches the user, in one place.

namespace velmora::texts {

inline constexpr char kSignatureStatus[] = "Вычисление визуальных коэффициентов...";
inline constexpr char kPairStatus[] = "Сверка изображений...";
inline constexpr char kFinishedStatus[] = "Сравнение завершено";

// Before the score in the caption of each side of a shown pair.
inline constexpr char kCorrelationLabel[] = "Корреляция: ";
// After the size in the caption of the better copy of a shown pair.
inline constexpr char kBetterMark[] = " — лучше";

// Headings of the one message at the end of a run.
inline constexpr char kUndecodedHeading[] =
    "Не удалось открыть или декодировать файлы, их пары пропущены:";
inline constexpr char kUndeletedHeading[] = "Не удалось удалить файлы:";

// Why a marked file of a group stays: its name leads to a file that is kept.
inline constexpr char kKeptFileItself[] = "это тот же файл, что и оставляемый";

}  // namespace velmora::texts
