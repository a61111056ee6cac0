// The rules behind the views' behaviour, checked directly: which pages count as the site for
// notifications and what the context menu keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/browser/input/context_menu.h"
#include "platform/gtk/browser/recovery/own_pages.h"
#include "platform/gtk/browser/recovery/outage.h"
#include "platform/gtk/browser/views/site_origin.h"

namespace tavro::platform::gtk {
namespace {

TEST(SiteOriginTest, PagesOfTheSiteAddressShareItsOrigin) {
  const std::string site = "http://127.0.0.1:8080/kefu/login.php?";
  EXPECT_TRUE(SameWebOrigin(site, "http://127.0.0.1:8080/kefu/index.php"));
  EXPECT_TRUE(SameWebOrigin("http://kefu.example.com/kefu/login.php?", "http://KEFU.example.com:80/x#y"));
  EXPECT_TRUE(SameWebOrigin("https://kefu.example.com/kefu/login.php?", "https://kefu.example.com:443/"));
  // The address of url.txt with its fragment trick is still the site.
  EXPECT_TRUE(SameWebOrigin("http://127.0.0.1:8080/kefu/lab/notify.html#/kefu/login.php?",
                            "http://127.0.0.1:8080/kefu/lab/notify.html"));
}

TEST(SiteOriginTest, AnythingElseIsAnotherOrigin) {
  const std::string site = "http://127.0.0.1:8080/kefu/login.php?";
  EXPECT_FALSE(SameWebOrigin(site, "http://127.0.0.1:8081/kefu/index.php"));  // port
  EXPECT_FALSE(SameWebOrigin(site, "https://127.0.0.1:8080/"));                // scheme
  EXPECT_FALSE(SameWebOrigin(site, "http://localhost:8080/"));                 // host
  EXPECT_FALSE(SameWebOrigin(site, "http://127.0.0.1.evil.example:8080/"));
  // User information does not make a host.
  EXPECT_FALSE(SameWebOrigin(site, "http://127.0.0.1:8080@evil.example/"));
  EXPECT_FALSE(SameWebOrigin("http://evil.example/", "http://127.0.0.1:8080@evil.example:8080/"));
  // Pages without a web origin never share one, not even with themselves.
  EXPECT_FALSE(SameWebOrigin("file:///tmp/a.html", "file:///tmp/a.html"));
  EXPECT_FALSE(SameWebOrigin("about:blank", "about:blank"));
  EXPECT_FALSE(SameWebOrigin("data:text/html,<title>x</title>", "data:text/html,<title>x</title>"));
  EXPECT_FALSE(SameWebOrigin(site, ""));
  EXPECT_FALSE(SameWebOrigin("", ""));
  EXPECT_FALSE(SameWebOrigin(site, "not an address"));
}

// What an entry holding a submenu reports as its action.
constexpr WebKitContextMenuAction kSubmenuEntry = WEBKIT_CONTEXT_MENU_ACTION_CUSTOM;

std::vector<WebKitContextMenuAction> ActionsOf(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    out.push_back(webkit_context_menu_item_is_separator(item) ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                                              : webkit_context_menu_item_get_stock_action(item));
  }
  return out;
}

WebKitContextMenuItem* Item(WebKitContextMenuAction action) {
  return webkit_context_menu_item_new_from_stock_action(action);
}

TEST(ContextMenuTest, EntriesThatLeaveTheFrameGoAndDownloadsStay) {
  // A link on an image, as the engine offers it, with a submenu holding more of the same.
  WebKitContextMenu* sub = webkit_context_menu_new();
  webkit_context_menu_append(sub, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW));
  webkit_context_menu_append(sub, Item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  WebKitContextMenu* menu = webkit_context_menu_new();
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW));
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK));
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW));
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW));
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("more", sub));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));

  PruneContextMenu(menu);

  const auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  const std::vector<WebKitContextMenuAction> kept = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, separator, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      separator, kSubmenuEntry};
  EXPECT_EQ(ActionsOf(menu), kept);
  EXPECT_EQ(ActionsOf(sub), std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_RELOAD});
  g_object_unref(menu);
}

TEST(ContextMenuTest, AMenuOfOnlyFrameBreakingEntriesEndsUpEmpty) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, Item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  PruneContextMenu(menu);
  EXPECT_EQ(webkit_context_menu_get_n_items(menu), 0u);
  g_object_unref(menu);
}

}  // namespace
}  // namespace tavro::platform::gtk

namespace tavro::platform::gtk {
namespace {

TEST(OutageRetryTest, WaitsDoubleFromOneSecondAndNeverPassThirty) {
  std::vector<long> waits;
  for (int retry = -1; retry < 9; ++retry) waits.push_back(RetryDelay(retry).count());
  EXPECT_EQ(waits, (std::vector<long>{1, 1, 2, 4, 8, 16, 30, 30, 30, 30}));
}

TEST(OwnPageTest, TextsAndTheRetryAddressCannotLeaveTheirPlace) {
  OwnPage page;
  page.title = "<script>x</script>";
  page.message = "a & b";
  page.detail = "\"quoted\"";
  page.retryUri = "http://x/\"');alert(1);//<";
  const std::string html = OwnPageHtml(page);
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("a &amp; b"), std::string::npos);
  // The address is a string in the button's handler, and the attribute stays one attribute.
  const auto handler = html.find("onclick=\"");
  ASSERT_NE(handler, std::string::npos);
  const auto end = html.find('"', handler + 9);
  EXPECT_EQ(html.substr(end, 2), "\">") << html.substr(handler);
  OwnPage plain;
  plain.title = "t";
  plain.message = "m";
  EXPECT_EQ(OwnPageHtml(plain).find("<button"), std::string::npos) << "a button without an address";
}

}  // namespace
}  // namespace tavro::platform::gtk
