// The message catalogue decoded at start-up into the block MessageText
// reads, and released at exit.  Every failure is the header-corrupt abort.
#pragma once

void LoadCatalogue();
void ReleaseCatalogue();
