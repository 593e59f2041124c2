#pragma once

// Qt warns once for each font and script it cannot shape ("OpenType support missing for ...")
// as the raw view meets stray bytes that decode to such scripts: hundreds of lines at a
// stream's first refill, which bury the messages a user needs. Drops exactly those lines; every
// other message goes where it went before. For the program's start, after the application.
void drop_missing_shaping_warnings();
