/*
 * Holds the start text as one UTF-8 array compiled into the program and hands out a view of it,
 * with no copy made.
 */
#include "app/banner.h"

std::string_view banner_text() {
    static constexpr char8_t text[] =
        u8"\n"
        "╔══════════════════════════════════════════════════════════╗\n"
        "║     📷 Ostrell - Standalone EXE      ║\n"
        "╠══════════════════════════════════════════════════════════╣\n"
        "║  Features:                                              ║\n"
        "║  • Real-time reception of JPEG images over UART         ║\n"
        "║  • Split-screen layout: images + raw data              ║\n"
        "║  • View raw data and hexadecimal output                ║\n"
        "║  • Automatically parse and display JPEG images         ║\n"
        "║  • Save/Delete images                                  ║\n"
        "║                                                          ║\n"
        "║  Close the window to exit the program                  ║\n"
        "╚══════════════════════════════════════════════════════════╝\n"
        "    \n";
    // The view points into a static array, so it stays valid after the return. The size leaves out
    // the zero that ends the literal, which must not be printed.
    return {reinterpret_cast<const char*>(text), sizeof(text) - 1};
}
