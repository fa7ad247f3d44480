#pragma once

#include <QString>

// The program's own folder for the tools it fetches: "ferramentas" in its per-user data folder
// (%LOCALAPPDATA% on Windows, ~/.local/share on Linux). Not created here.
QString own_tools_folder();
