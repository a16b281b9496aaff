/*
 * Turns a system symbol's name into the code point of an icon-font glyph. A lookup is a binary
 * search over a constant table, so it costs a few string comparisons, allocates nothing and needs
 * no set-up call. Three pieces depend on each other: the table's order, the compile-time check
 * that proves this order, and the search that relies on it. The check and the search compare names
 * with the same operator, so whatever order the check accepts is the order the search expects. A
 * name outside the table gives an empty optional, which leaves the choice of a fallback to the
 * caller.
 */
#include "platform/ui/render/symbols.h"

#include <algorithm>
#include <iterator>

namespace ui::render {

namespace {
// One row of the table. It is a plain aggregate, so rows can be written as brace pairs and the
// whole array can be constexpr. A member that had to keep heap memory could not live in a
// constexpr array, and sorted() could then no longer check the rows at compile time.
struct SymbolEntry {
    // The search key, compared character by character and case-sensitively. A name sorts before
    // any longer name that begins with it, so "bell" comes before "bell.fill". A dot sorts before
    // digits, and digits before lower-case letters: "person.2.fill" comes before "person.circle",
    // and a new "sunrise" would go after "sun.max.fill" because '.' is less than 'r'. The view
    // points at a string literal, which lives as long as the program, so a row never outlasts its
    // text.
    std::string_view name;
    // A single code point from Unicode's private use area, which has no standard meaning, so it
    // shows the intended icon only when drawn with the icon font. Glyphs need not be unique:
    // "backward.fill", "gobackward" and "gobackward.15" all give 0xe020. A glyph therefore cannot
    // be mapped back to one name, and changing the icon of one name leaves the others that share
    // it as they were.
    char32_t glyph;
};

// System symbol names and the icon-font glyph that stands for each (the icon's own name beside
// it), sorted by name. The one place that maps names to glyphs.
constexpr SymbolEntry kSymbols[] = {
    {"airplayvideo", 0xe307},                            // cast
    {"antenna.radiowaves.left.and.right", 0xe1e2},       // wifi_tethering
    {"arrow.clockwise", 0xe5d5},                         // refresh
    {"arrow.counterclockwise", 0xe042},                  // replay
    {"arrow.down", 0xe5db},                              // arrow_downward
    {"arrow.down.circle", 0xf090},                       // download
    {"arrow.down.right.and.arrow.up.left", 0xe5d1},      // fullscreen_exit
    {"arrow.left", 0xe5c4},                              // arrow_back
    {"arrow.left.and.right.square", 0xe8d4},             // swap_horiz
    {"arrow.right", 0xe5c8},                             // arrow_forward
    {"arrow.triangle.2.circlepath", 0xe627},             // sync
    {"arrow.up", 0xe5d8},                                // arrow_upward
    {"arrow.up.arrow.down", 0xe164},                     // sort
    {"arrow.up.left.and.arrow.down.right", 0xe5d0},      // fullscreen
    {"aspectratio", 0xe85b},                             // aspect_ratio
    {"backward.end.fill", 0xe045},                       // skip_previous
    {"backward.fill", 0xe020},                           // fast_rewind
    {"baseball", 0xea51},                                // sports_baseball
    {"basketball", 0xea26},                              // sports_basketball
    {"bell", 0xe7f4},                                    // notifications
    {"bell.fill", 0xe7f4},                               // notifications
    {"bolt.fill", 0xe3e7},                               // flash_on
    {"bookmark", 0xe867},                                // bookmark_border
    {"bookmark.fill", 0xe866},                           // bookmark
    {"calendar", 0xe935},                                // calendar_today
    {"captions.bubble", 0xe048},                         // subtitles
    {"captions.bubble.fill", 0xe048},                    // subtitles
    {"car.fill", 0xe531},                                // directions_car
    {"chart.line.uptrend.xyaxis", 0xe8e5},               // trending_up
    {"checkmark", 0xe5ca},                               // check
    {"checkmark.circle", 0xe92d},                        // check_circle_outline
    {"checkmark.circle.fill", 0xe86c},                   // check_circle
    {"chevron.down", 0xe5cf},                            // expand_more
    {"chevron.left", 0xe5cb},                            // chevron_left
    {"chevron.right", 0xe5cc},                           // chevron_right
    {"chevron.up", 0xe5ce},                              // expand_less
    {"chevron.up.chevron.down", 0xe5d7},                 // unfold_more
    {"circle", 0xe836},                                  // radio_button_unchecked
    {"circle.fill", 0xe3fa},                             // lens
    {"clock", 0xe8b5},                                   // schedule
    {"clock.arrow.circlepath", 0xe889},                  // history
    {"clock.badge.xmark", 0xe426},                       // timer_off
    {"clock.fill", 0xe8b5},                              // schedule
    {"cylinder.split.1x2.fill", 0xe1db},                 // storage
    {"delete.left", 0xe14a},                             // backspace
    {"desktopcomputer", 0xe30c},                         // desktop_windows
    {"display", 0xe333},                                 // tv
    {"doc", 0xe873},                                     // description
    {"doc.text", 0xe873},                                // description
    {"dot.radiowaves.left.and.right", 0xf048},           // podcasts
    {"ellipsis", 0xe5d3},                                // more_horiz
    {"ellipsis.circle", 0xe5d3},                         // more_horiz
    {"envelope", 0xe0be},                                // email
    {"exclamationmark.circle", 0xe001},                  // error_outline
    {"exclamationmark.circle.fill", 0xe000},             // error
    {"exclamationmark.triangle", 0xe002},                // warning
    {"exclamationmark.triangle.fill", 0xe002},           // warning
    {"externaldrive.fill", 0xe1db},                      // storage
    {"eye", 0xe8f4},                                     // visibility
    {"eye.fill", 0xe8f4},                                // visibility
    {"eye.slash", 0xe8f5},                               // visibility_off
    {"eye.slash.fill", 0xe8f5},                          // visibility_off
    {"figure.boxing", 0xea2c},                           // sports_mma
    {"figure.golf", 0xea2a},                             // sports_golf
    {"figure.martial.arts", 0xea2c},                     // sports_mma
    {"figure.outdoor.cycle", 0xe52f},                    // directions_bike
    {"figure.rugby", 0xea2e},                            // sports_rugby
    {"film", 0xe02c},                                    // movie
    {"film.fill", 0xe02c},                               // movie
    {"film.stack", 0xe04a},                              // video_library
    {"film.stack.fill", 0xe04a},                         // video_library
    {"flag", 0xe153},                                    // flag
    {"flag.checkered", 0xf06e},                          // sports_score
    {"flame.fill", 0xe80e},                              // whatshot
    {"folder", 0xe2c7},                                  // folder
    {"folder.fill", 0xe2c7},                             // folder
    {"football", 0xea29},                                // sports_football
    {"football.fill", 0xea29},                           // sports_football
    {"forward.end.fill", 0xe044},                        // skip_next
    {"forward.fill", 0xe01f},                            // fast_forward
    {"gauge", 0xe9e4},                                   // speed
    {"gearshape", 0xe8b8},                               // settings
    {"gearshape.fill", 0xe8b8},                          // settings
    {"globe", 0xe894},                                   // language
    {"gobackward", 0xe020},                              // fast_rewind
    {"gobackward.15", 0xe020},                           // fast_rewind
    {"goforward", 0xe01f},                               // fast_forward
    {"goforward.15", 0xe01f},                            // fast_forward
    {"hand.thumbsdown.fill", 0xe8db},                    // thumb_down
    {"hand.thumbsup.fill", 0xe8dc},                      // thumb_up
    {"heart", 0xe87e},                                   // favorite_border
    {"heart.fill", 0xe87d},                              // favorite
    {"hockey.puck", 0xea2b},                             // sports_hockey
    {"house", 0xe88a},                                   // home
    {"house.fill", 0xe88a},                              // home
    {"icloud", 0xe2bd},                                  // cloud
    {"icloud.fill", 0xe2bd},                             // cloud
    {"info.circle", 0xe88f},                             // info_outline
    {"info.circle.fill", 0xe88e},                        // info
    {"iphone", 0xe32c},                                  // smartphone
    {"key.fill", 0xe0da},                                // vpn_key
    {"keyboard", 0xe312},                                // keyboard
    {"line.3.horizontal", 0xe5d2},                       // menu
    {"line.3.horizontal.decrease", 0xe152},              // filter_list
    {"line.3.horizontal.decrease.circle", 0xe152},       // filter_list
    {"line.3.horizontal.decrease.circle.fill", 0xe152},  // filter_list
    {"link", 0xe157},                                    // link
    {"list.bullet", 0xe896},                             // list
    {"list.bullet.rectangle", 0xe8ef},                   // view_list
    {"list.bullet.rectangle.fill", 0xe8ef},              // view_list
    {"lock", 0xe899},                                    // lock_outline
    {"lock.fill", 0xe897},                               // lock
    {"lock.open", 0xe898},                               // lock_open
    {"lock.open.fill", 0xe898},                          // lock_open
    {"lock.slash", 0xe641},                              // no_encryption
    {"magnifyingglass", 0xe8b6},                         // search
    {"minus", 0xe15b},                                   // remove
    {"minus.circle.fill", 0xe15c},                       // remove_circle
    {"moon.fill", 0xe3a7},                               // brightness_2
    {"music.note", 0xe405},                              // music_note
    {"pause", 0xe034},                                   // pause
    {"pause.circle.fill", 0xe035},                       // pause_circle_filled
    {"pause.fill", 0xe034},                              // pause
    {"pencil", 0xe3c9},                                  // edit
    {"person", 0xe7fd},                                  // person
    {"person.2.fill", 0xe7fb},                           // people
    {"person.circle", 0xe853},                           // account_circle
    {"person.crop.circle", 0xe853},                      // account_circle
    {"person.crop.circle.fill", 0xe853},                 // account_circle
    {"person.fill", 0xe7fd},                             // person
    {"photo", 0xe3f4},                                   // image
    {"photo.fill", 0xe3f4},                              // image
    {"pip", 0xe911},                                     // picture_in_picture_alt
    {"pip.enter", 0xe8aa},                               // picture_in_picture
    {"play", 0xe037},                                    // play_arrow
    {"play.circle", 0xe039},                             // play_circle_outline
    {"play.circle.fill", 0xe038},                        // play_circle_filled
    {"play.fill", 0xe037},                               // play_arrow
    {"play.rectangle.fill", 0xf06a},                     // smart_display
    {"plus", 0xe145},                                    // add
    {"plus.circle", 0xe148},                             // add_circle_outline
    {"plus.circle.fill", 0xe147},                        // add_circle
    {"power", 0xe8ac},                                   // power_settings_new
    {"puzzlepiece.extension.fill", 0xe87b},              // extension
    {"qrcode", 0xef6b},                                  // qr_code
    {"questionmark.circle", 0xe8fd},                     // help_outline
    {"record.circle", 0xe061},                           // fiber_manual_record
    {"rectangle.arrowtriangle.2.inward", 0xe5d1},        // fullscreen_exit
    {"rectangle.arrowtriangle.2.outward", 0xe5d0},       // fullscreen
    {"rectangle.on.rectangle", 0xe02e},                  // library_add
    {"rectangle.split.2x2", 0xe9b0},                     // grid_view
    {"rectangle.split.2x2.fill", 0xe9b0},                // grid_view
    {"rectangle.stack.fill", 0xe53b},                    // layers
    {"server.rack", 0xe1db},                             // storage
    {"shield.fill", 0xe32a},                             // security
    {"slider.horizontal.3", 0xe429},                     // tune
    {"soccerball", 0xea2f},                              // sports_soccer
    {"sparkles", 0xe65f},                                // auto_awesome
    {"sparkles.tv", 0xe639},                             // live_tv
    {"speaker.fill", 0xe04d},                            // volume_down
    {"speaker.slash.fill", 0xe04f},                      // volume_off
    {"speaker.wave.2", 0xe050},                          // volume_up
    {"speaker.wave.2.fill", 0xe050},                     // volume_up
    {"sportscourt", 0xea26},                             // sports_basketball
    {"sportscourt.fill", 0xea26},                        // sports_basketball
    {"square.and.arrow.down", 0xf090},                   // download
    {"square.and.arrow.up", 0xe80d},                     // share
    {"square.and.pencil", 0xe3c9},                       // edit
    {"square.grid.2x2", 0xe9b0},                         // grid_view
    {"square.grid.2x2.fill", 0xe9b0},                    // grid_view
    {"square.stack.3d.up.fill", 0xe53b},                 // layers
    {"star", 0xe83a},                                    // star_border
    {"star.fill", 0xe838},                               // star
    {"star.slash", 0xe83a},                              // star_border
    {"stop.fill", 0xe047},                               // stop
    {"sun.max.fill", 0xe430},                            // wb_sunny
    {"tennis.racket", 0xea32},                           // sports_tennis
    {"text.bubble", 0xe048},                             // subtitles
    {"trash", 0xe872},                                   // delete
    {"trash.fill", 0xe872},                              // delete
    {"tray.full", 0xe156},                               // inbox
    {"trophy.fill", 0xea23},                             // emoji_events
    {"tv", 0xe333},                                      // tv
    {"tv.and.mediabox", 0xe333},                         // tv
    {"tv.and.mediabox.fill", 0xe333},                    // tv
    {"tv.fill", 0xe333},                                 // tv
    {"tv.slash", 0xe647},                                // tv_off
    {"wand.and.stars", 0xe663},                          // auto_fix_high
    {"wifi", 0xe63e},                                    // wifi
    {"wifi.slash", 0xe648},                              // wifi_off
    {"xmark", 0xe5cd},                                   // close
    {"xmark.circle", 0xe5c9},                            // cancel
    {"xmark.circle.fill", 0xe5c9},                       // cancel
    {"xmark.octagon.fill", 0xe160},                      // report
};

// Checks that each name is strictly less than the one after it. Comparing neighbours is enough,
// because the order of strings is transitive: if a < b and b < c, then a < c, so no pair further
// apart can be out of order. It is constexpr so that the static_assert below can run it in the
// compiler, and it costs nothing at run time.
constexpr bool sorted() {
    // Starts at 1 because each step looks back at i - 1; a table with a single row would pass
    // without a comparison. The test is a negated "less than" and not a "greater than", so equal
    // neighbours fail too: with "bell" entered twice, "bell" < "bell" is false and the function
    // returns false.
    for (std::size_t i = 1; i < std::size(kSymbols); ++i)
        if (!(kSymbols[i - 1].name < kSymbols[i].name)) return false;
    // Reached only when no neighbouring pair failed, which means the names rise strictly from the
    // first row to the last.
    return true;
}
// Makes a misplaced row a build error. Without it, a binary search over unsorted rows could turn
// away from a name that is in the table and report it as unknown, and of two rows with the same
// name only the first would ever be found. Swapping "bell" and "bell.fill", for example, stops the
// build here. To add a symbol, insert its row at its sorted place; nothing else in this file needs
// to change.
static_assert(sorted(), "the symbol table must stay sorted by name, without duplicates");
}  // namespace

// Looks up one exact name, with no trimming, case folding or fallback to a shorter name: "moon" is
// not found although "moon.fill" is. Nothing is kept from systemName after the call, so the view
// only has to stay valid while the function runs. The table is constant, so calls share no
// changing state and need no lock.
std::optional<char32_t> symbolGlyph(std::string_view systemName) {
    // Finds the first row whose name is not less than systemName. That is the row itself when the
    // name is present, and otherwise the place where it would be inserted: "bicycle" is greater
    // than "bell.fill" and less than "bolt.fill", so the search stops at "bolt.fill". The
    // comparison takes a row on the left and a bare name on the right, the argument order
    // lower_bound uses, so no dummy SymbolEntry has to be built for the search.
    auto it = std::lower_bound(std::begin(kSymbols), std::end(kSymbols), systemName,
                               [](const SymbolEntry& e, std::string_view n) { return e.name < n; });
    // A stop at some row is not yet a match, so the name is compared once more; without this,
    // "bicycle" would get the glyph of "bolt.fill". The end test has to come first, because a name
    // greater than the last row, such as "zoom", leaves the iterator at the end, where there is no
    // row to read. An empty name stops at the first row and fails the comparison.
    if (it == std::end(kSymbols) || it->name != systemName) return std::nullopt;
    // The names are equal here, and as the table holds no duplicates this is the only row that
    // could match. The code point is returned by value, so the caller holds no reference into the
    // table.
    return it->glyph;
}

}  // namespace ui::render
