#pragma once

// Lets the API client's workers hand their results to the user-interface thread and wait for
// them; work asked for on that thread runs at once.
void InstallQtSynchronizeHook();
