// Native error codes of the index trees, one per raise site kind.
#pragma once

namespace estampo {

inline constexpr int kErrIndexFieldNotFound = 20043;
inline constexpr int kErrIndexBlobField = 20295;

inline constexpr int kErrIndexInvalidPageNo = 10601;      // "Index error: invalid page number"
inline constexpr int kErrIndexEntryNotFound = 10602;      // cannot delete entry
inline constexpr int kErrIndexIntegrity = 10603;          // ordering or count broken
inline constexpr int kErrIndexCircularLinks = 10604;      // sibling links loop
inline constexpr int kErrIndexInvalidLeafLink = 10605;    // sibling links disagree
inline constexpr int kErrIndexRecNoTooLarge = 10606;      // RecNo above the count
inline constexpr int kErrIndexEmpty = 10607;              // record from an empty index
inline constexpr int kErrIndexPageEmpty = 10608;          // "Index error: page is empty"
inline constexpr int kErrIndexInternal = 10609;           // "Internal index error"
inline constexpr int kErrIndexInvalidParams = 10610;      // "Index error: invalid params"
inline constexpr int kErrRecordPageIndexInvalid = 10611;  // counts differ from the table's
inline constexpr int kErrIndexInvalidPosition = 10612;    // "Index error: invalid position"
inline constexpr int kErrIndexPageFull = 10613;           // an entry that no longer fits
inline constexpr int kErrIndexInvalidKeyPath = 10614;     // "Invalid index key path"
inline constexpr int kErrIndexRecordNotFound = 10616;     // a record ID missing from the index
inline constexpr int kErrInvalidPageNumber = 10615;       // a store has no such page

}  // namespace estampo
