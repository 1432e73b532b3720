// The drop-down list of the ten template slots shared by the picker and the editor: items "1" to
// "10", the first selected; the selected index is the slot.
#pragma once

class QComboBox;
class QWidget;

namespace estampo {

QComboBox* NewTemplateSlotList(QWidget* parent);

}  // namespace estampo
