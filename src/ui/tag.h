// The tag of the header panel's controls. A skinning layer restyles a window
// and its controls but leaves alone every control that carries tag 99, so
// that the header keeps its own look. The tag is the dynamic property "Tag".
#pragma once

#include <QObject>
#include <QVariant>

namespace velumbra::ui {

inline constexpr int kKeepOwnLookTag = 99;
inline constexpr char kTagProperty[] = "Tag";

inline void setTag(QObject* object, int tag) {
  object->setProperty(kTagProperty, tag);
}
// 0 for an object that carries no tag.
inline int tagOf(const QObject* object) {
  return object->property(kTagProperty).toInt();
}

}  // namespace velumbra::ui
