#pragma once
// Every text of the image list that reaches the user, in one place.

namespace velmora {

// What the list shows in place of the path of an entry whose file is gone or
// was deleted.
inline constexpr char DeletedMarker[] = "Deleted";

namespace texts {

inline constexpr char kDialogAddStatus[] = "Добавление файлов в список...";
inline constexpr char kDropAddStatus[] = "Добавление файлов перетаскиванием...";
inline constexpr char kRepeatSearchStatus[] = "Поиск повторов в списке...";

// The one message of an erase: how many files went where, then the files
// it left on the disk.
inline constexpr char kErasedToTrash[] = "Перемещено в корзину файлов: ";
inline constexpr char kErasedForGood[] = "Удалено насовсем файлов: ";
inline constexpr char kEraseReportHeading[] = "Не удалось стереть файлы:";

// Why a file was not removed.
inline constexpr char kReadOnlyReason[] = "файл защищён от записи";
inline constexpr char kFolderReason[] = "на месте файла папка";
inline constexpr char kPathChangedReason[] = "путь ведёт уже не к тому файлу";
// No trash could be used on the file's file system; the file stays.
inline constexpr char kNoTrashReason[] = "корзина на этом диске недоступна";
// Delete could not tell the pair's first file from the second (the first
// name leads nowhere now): the second may be the only copy.
inline constexpr char kFirstUnknownReason[] = "не удалось убедиться, что первый файл — другой";

}  // namespace texts
}  // namespace velmora
