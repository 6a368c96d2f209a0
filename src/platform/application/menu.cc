/*
 * Builds the standard menu tree, a root whose children are titled menus of commands, and lets the
 * application delegate edit it by menu identifier. The find and remove helpers walk only Menu
 * children and skip commands.
 */
#include "platform/application/menu.h"

namespace tv::platform {
namespace {

// Depth-first, checking a menu before its children, so the first match in that order wins; the
// root itself can match.
Menu* find(Menu& menu, std::string_view identifier) {
  if (menu.identifier == identifier)
    return &menu;
  for (auto& child : menu.children)
    if (auto* sub = std::get_if<Menu>(&child.item))
      if (auto* found = find(*sub, identifier))
        return found;
  return nullptr;
}

// Removes at most one submenu, the first match in depth-first order. The root is never removed,
// since only children are checked.
bool remove(Menu& menu, std::string_view identifier) {
  auto& children = menu.children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    auto* sub = std::get_if<Menu>(&it->item);
    if (!sub)
      continue;
    if (sub->identifier == identifier) {
      children.erase(it);
      return true;
    }
    if (remove(*sub, identifier))
      return true;
  }
  return false;
}

Menu standardMenu(std::string title,
                  std::string identifier,
                  std::vector<std::pair<std::string, std::string>> commands) {
  // The title and identifier are set, and the image name is left empty.
  Menu menu{std::move(title), {}, std::move(identifier)};
  for (auto& [commandTitle, action] : commands)
    menu.children.push_back({Command{std::move(commandTitle), {}, std::move(action)}});
  return menu;
}

}  // namespace

// Written out: clang 14 crashes on the defaulted form.
bool Menu::operator==(const Menu& other) const {
  return title == other.title && imageName == other.imageName && identifier == other.identifier &&
         options == other.options && children == other.children;
}

MenuBuilder MenuBuilder::Standard(MenuSystem system) {
  Menu root{{}, {}, kMenuRoot};
  // The top-level menus keep this order in the root's children.
  for (auto menu : {
           standardMenu("Tessavine", kMenuApplication, {{"Quit", "terminate"}}),
           standardMenu("File", kMenuFile, {{"Close", "performClose"}}),
           standardMenu("Edit", kMenuEdit,
                        {{"Undo", "undo"}, {"Cut", "cut"}, {"Copy", "copy"}, {"Paste", "paste"}}),
           standardMenu("Format", kMenuFormat, {{"Bold", "toggleBoldface"}}),
           standardMenu("View", kMenuView, {{"Enter Full Screen", "toggleFullScreen"}}),
           standardMenu("Window", kMenuWindow, {{"Minimize", "minimize"}}),
           standardMenu("Help", kMenuHelp, {}),
       })
    root.children.push_back({std::move(menu)});
  return MenuBuilder(system, std::move(root));
}

const Menu* MenuBuilder::menu(std::string_view identifier) const {
  // find needs a mutable Menu, so const is cast away; the result is handed back as const.
  return find(const_cast<Menu&>(root_), identifier);
}

void MenuBuilder::removeMenu(std::string_view identifier) {
  remove(root_, identifier);
}

void MenuBuilder::insertChildMenuAtEndOfMenu(Menu child, std::string_view parentIdentifier) {
  // If no menu has the parent identifier, nothing is inserted.
  if (auto* parent = find(root_, parentIdentifier))
    parent->children.push_back({std::move(child)});
}

}  // namespace tv::platform
