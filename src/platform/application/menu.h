// Menus as a menu builder holds them: the main menu bar (the "main" menu system) and
// context menus, each a tree of menus and commands. A builder starts from the system's
// standard menus; the application delegate trims and extends it; the window system
// shows the result and sends a chosen command's action back to the application.
// Plain values; main queue only.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tv::platform {

enum class MenuSystem { kMain, kContext };

// Identifiers of the standard menus.
inline constexpr char kMenuRoot[] = "root";
inline constexpr char kMenuApplication[] = "application";
inline constexpr char kMenuFile[] = "file";
inline constexpr char kMenuEdit[] = "edit";
inline constexpr char kMenuFormat[] = "format";
inline constexpr char kMenuView[] = "view";
inline constexpr char kMenuWindow[] = "window";
inline constexpr char kMenuHelp[] = "help";

struct Command {
  std::string title;
  std::string imageName;  // a symbol name; empty: none
  std::string action;     // the action sent to the application when chosen
  bool operator==(const Command&) const = default;
};

struct MenuElement;

struct Menu {
  enum Options : unsigned { kNone = 0, kDisplayInline = 1 };
  std::string title;
  std::string imageName;
  std::string identifier;  // empty: none
  unsigned options = kNone;
  std::vector<MenuElement> children;
  bool operator==(const Menu&) const;
};

struct MenuElement {
  std::variant<Command, Menu> item;
  bool operator==(const MenuElement&) const = default;
};

class MenuBuilder {
 public:
  MenuBuilder(MenuSystem system, Menu root) : system_(system), root_(std::move(root)) {}
  // A builder over the standard menus: Application, File, Edit, Format, View, Window
  // and Help, each with its standard commands.
  static MenuBuilder Standard(MenuSystem system);

  MenuSystem system() const { return system_; }
  const Menu& root() const { return root_; }
  // The menu with `identifier` anywhere in the tree; nullptr when there is none.
  const Menu* menu(std::string_view identifier) const;
  void removeMenu(std::string_view identifier);
  // Appends `child` to the menu with `parentIdentifier`; nothing when there is none.
  void insertChildMenuAtEndOfMenu(Menu child, std::string_view parentIdentifier);

 private:
  MenuSystem system_;
  Menu root_;
};

}  // namespace tv::platform
