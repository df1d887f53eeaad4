#pragma once

#include <QString>

namespace cobaltine {

// The data folder holds project paths, session ids, notes and loop prompts: it is private to its owner. A missing
// one is made 0700; one that an older version made readable to every user is tightened at start: the folder
// itself, its "workspaces" folder with the project folders in it, and the JSON files Mirvel writes in them (with
// their set-aside copies) lose every permission of group and others. Only what the user owns is changed, each
// through a descriptor opened without following links: a link, a special file, or a folder or file of another
// owner is left as it is, and nothing below such a folder is touched. Any thread; keeps no state.
namespace PrivateDataFolder {

// Makes or tightens `root` as above. 0, or the errno of making it.
int prepare(const QString& root);

}  // namespace PrivateDataFolder

}  // namespace cobaltine
