#pragma once

// Strong-motion monitor detections (record type 5): the item value list of one record.

#include "quake/ItemValueList.h"

#include <QString>

namespace tremlark {

// The editor's sample strong-motion record.
QString SampleKmmRecord();

// The 51 prefecture lines code=name, in ascending code order.
const TItemValueList& PrefList();

// "宮城県 325gal,岩手県 154gal,…": at most four prefectures of the 6-character groups.
QString MakePrefListText(const QString& field);

// Fills list with the 13 lines of one strong-motion record.
void MakeKMMList(const QString& record, TItemValueList& list);

} // namespace tremlark
