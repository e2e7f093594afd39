#pragma once
// The icon lives in this static library's resources; they are registered before use.
void loadUpdaterResources();
