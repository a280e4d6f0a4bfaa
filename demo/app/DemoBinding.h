#pragma once

namespace quillbench::app {

// Lets the API client library's workers hand results to the user-interface thread and wait for
// them; work asked for on that thread runs at once. Clients get their demo configuration from
// wrenpost::DemoHostSettings.
void BindLibraryToDemo();

} // namespace quillbench::app
