#pragma once

// Puts the API client library in its demo configuration and lets its workers hand results to the
// user-interface thread and wait for them; work asked for on that thread runs at once.
void BindLibraryToDemo();
