#!/usr/bin/env python3
"""Writes the shop's dialog templates (run from the repository root): the exchange dialog and the task chest
to assets/ui/UI/, the others to assets/ui/shop/."""
import json
import os

INK = "#3A2A20FF"


def rt(size=None, pos=(0, 0), stretch=False):
    if stretch:
        return {"type": "RectTransform", "stretch": True}
    return {"type": "RectTransform", "size": list(size), "pos": list(pos)}


def img(sprite, atlas="UI/Atlas/Common", color=None, sliced=False):
    c = {"type": "Image", "atlas": atlas, "sprite": sprite}
    if sliced:
        c["imageType"] = "sliced"
    if color:
        c["color"] = color
    return c


def _message_keys():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "..", "assets", "data", "MessageCfg.json"), encoding="utf-8") as f:
        return {row["key"] for row in json.load(f)}


MESSAGE_KEYS = _message_keys()


def text(t="", size=30, color=INK, kind="Text"):
    c = {"type": kind, "text": t, "fontSize": size, "align": "MiddleCenter", "color": color}
    # A message key is shown as its message in the player's language when the view is built.
    if t in MESSAGE_KEYS:
        c["key"] = t
    return c


def node(name, comps, children=None):
    n = {"name": name, "components": comps}
    if children:
        n["children"] = children
    return n


def label(name, size, pos, t="", font=30):
    return node(name, [rt(size, pos), text(t, font)])


def button(name, size, pos, t="", sprite="btn_green", label_name="Text", font=28):
    return node(name, [rt(size, pos), img(sprite, sliced=True), {"type": "UIButton", "soundId": 1}],
                [node(label_name, [rt(stretch=True), text(t, font, "#FFFFFFFF")])])


def close_button(name="btn_close", pos=(290, 0)):
    return node(name, [rt((80, 80), pos), img("close"), {"type": "UIButton", "soundId": 1}])


def title(sprite, with_close=True):
    children = [node("title", [rt((420, 80), (0, 0)),
                               dict(img(sprite, atlas="UI/Atlas/Lang"), preserveAspect=True)])]
    if with_close:
        children.append(close_button())
    return node("Title", [rt((680, 100), (0, 330))], children)


def panel(size, children):
    return node("Panel", [rt(size, (0, 0)), img("panel", sliced=True, color=[0.96, 0.93, 0.86, 1])], children)


def dialog(name, size, children):
    return node(name, [rt(stretch=True)], [panel(size, children)])


def toggle(name, pos):
    # Off: the grey track with its knob on the left. On: "Checkmark" covers it, green with the knob right.
    return node(name, [rt((120, 60), pos), img("bar_bg", sliced=True), {"type": "Toggle"}], [
        node("Knob", [rt((56, 56), (-30, 0)), img("switch_knob")]),
        node("Checkmark", [rt((120, 60), (0, 0)), img("btn_green", sliced=True)],
             [node("Knob", [rt((56, 56), (30, 0)), img("switch_knob")])])])


def input_field(name, size, pos, limit=0):
    field = {"type": "InputField"}
    if limit:
        field["characterLimit"] = limit
    return node(name, [rt(size, pos), img("white", color=[1, 1, 1, 1]), field],
                [node("Text", [rt(stretch=True), text("", 26)])])


def exchange():
    slots = []
    for k in range(1, 7):
        x = -200 + ((k - 1) % 3) * 200
        y = 120 - ((k - 1) // 3) * 260
        slots.append(node(f"goods{k}", [rt((180, 240), (x, y)), img("panel", sliced=True, color=[1, 1, 1, 1])], [
            # The free slot gives cash: its bill and a label small enough for the longest language.
            node("icon", [rt((120, 120), (0, 40)), dict(img("bill", atlas="UI/Atlas/Goods"), preserveAspect=True)
                          if k == 6 else img("coin", atlas="UI/Atlas/Goods")]),
            button("button", (160, 60), (0, -80), "exchange_free_dollars" if k == 6 else "", font=22 if k == 6 else 28),
        ]))
    return dialog("ExchangeDialog", (680, 820), [
        title("instant_boost"),
        node("Goods", [rt((680, 600), (0, -40))], slots),
    ])


def setting():
    return dialog("SettingDialog", (640, 860), [
        title("setting"),
        node("bg", [rt((560, 240), (0, 170))], [
            label("lb_sound", (300, 60), (-120, 80), "setting_sound"), toggle("Sound", (180, 80)),
            label("lb_music", (300, 60), (-120, 0), "setting_music"), toggle("Music", (180, 0)),
            label("lb_vibration", (300, 60), (-120, -80), "setting_vibration"), toggle("Vibration", (180, -80)),
        ]),
        node("button", [rt((560, 380), (0, -150))], [
            button("btn_term", (460, 64), (0, 150), "setting_term"),
            button("btn_privacy", (460, 64), (0, 75), "setting_privacy"),
            button("btn_contact", (460, 64), (0, 0), "setting_contact"),
            button("btn_feed", (460, 64), (0, -75), "setting_feed"),
            button("btn_help", (460, 64), (0, -150), "setting_help", sprite="btn_blue"),
        ]),
        label("lb_version", (460, 40), (0, -390), "", 22),
    ])


def rate():
    stars = [node(f"Star{k}", [rt((90, 90), (-220 + (k - 1) * 110, 0)), img("star", color=[0.5, 0.5, 0.5, 1]),
                               {"type": "UIButton", "soundId": 1}],
                  [node("Image", [rt(stretch=True), img("star")])]) for k in range(1, 6)]
    return dialog("RateDialog", (640, 560), [
        node("Title", [rt((640, 100), (0, 230))], [
            node("title", [rt((420, 80), (0, 0)), dict(img("pic_interesting_games", atlas="UI/Atlas/Lang"),
                                                       preserveAspect=True)]),
            close_button()]),
        label("lb_tip", (560, 100), (0, 100), "rate_tip"),
        node("Stars", [rt((600, 100), (0, -20))], stars),
        button("Submit", (360, 70), (0, -190), "submit"),
    ])


def feedback():
    link = dict(text("feed_upload", 26, "#2060C0FF", kind="NewLinkText"))
    return dialog("FeedBackDialog", (660, 900), [
        title("feedback"),
        label("lb_email", (560, 40), (0, 250), "title_email", 26),
        input_field("input_email", (560, 64), (0, 200)),
        label("lb_content", (560, 40), (0, 130), "title_content", 26),
        input_field("input_content", (560, 260), (0, -20), 2000),
        label("lb_attach", (560, 40), (0, -180), "title_attach", 26),
        node("txt_upload", [rt((560, 50), (0, -230)), link, {"type": "UIButton", "soundId": 1}]),
        button("btn_submit", (360, 70), (0, -350), "feed_submit"),
    ])


def help_dialog():
    return dialog("HelpDialog", (640, 700), [
        node("title", [rt((420, 80), (0, 290)), dict(img("pic_title_how_to_play", atlas="UI/Atlas/Lang"),
                                                     preserveAspect=True)]),
        label("Label1", (560, 180), (0, 110), "step1_desc", 26),
        label("Label2", (560, 180), (0, -90), "step2_desc", 26),
        close_button("btn_close", (270, 300)),
    ])


def retry():
    return dialog("RetryDialog", (600, 480), [
        node("title", [rt((420, 80), (0, 180)), dict(img("pic_connection_failed", atlas="UI/Atlas/Lang"),
                                                     preserveAspect=True)]),
        label("lb_message", (520, 140), (0, 40), "network_tip", 28),
        button("btn_retry", (320, 70), (0, -150), "retry"),
        close_button("btn_close", (250, 190)),
    ])


def purchase_sheet():
    """The desktop shell's store sheet: its own texts, not the game's messages."""
    white = "#FFFFFFFF"
    return node("PurchaseSheetView", [rt(stretch=True), {"type": "Image", "color": [0, 0, 0, 0.6]}], [
        node("Panel", [rt((720, 460), (0, -410)), img("panel", sliced=True, color=[0.14, 0.15, 0.2, 1])], [
            node("lb_store", [rt((640, 50), (0, 180)), text("purchase_sheet_store", 26, "#B0B8C8FF")]),
            node("lb_product", [rt((640, 70), (0, 110)), text("", 40, white)]),
            node("lb_price", [rt((640, 60), (0, 40)), text("", 36, "#FFD860FF")]),
            node("lb_hint", [rt((640, 40), (0, -20)), text("purchase_sheet_hint", 22, "#B0B8C8FF")]),
            button("btn_confirm", (300, 84), (-160, -130), "purchase_sheet_buy"),
            button("btn_cancel", (300, 84), (160, -130), "purchase_sheet_cancel", sprite="btn_grey"),
        ]),
    ])


def more_coin():
    return dialog("MoreCoinDialog", (640, 760), [
        node("title", [rt((420, 80), (0, 320)), dict(img("pic_title_more_coins", atlas="UI/Atlas/Lang"),
                                                     preserveAspect=True)]),
        close_button("btn_close", (270, 330)),
        node("time", [rt((560, 50), (0, 230))], [label("lb_time", (560, 50), (0, 0), "", 26)]),
        label("lb_buy", (560, 60), (0, 150), "", 26),
        button("btn_free", (380, 76), (0, 50), "more_coin_free"),
        button("btn_buy", (380, 76), (0, -50), "buy_morecoin_btn"),
        # In place of the coin offer, which the dollars' form hides.
        button("btn_shop", (380, 76), (0, -50), "buy_coin_btn"),
        node("banner", [rt((560, 120), (0, -290)), img("frame", sliced=True)], [
            button("btn_continue", (300, 64), (0, 0), "more_btn_continue")]),
    ])


def box_double():
    return dialog("BoxDoubleDialog", (600, 700), [
        node("box", [rt((200, 200), (0, 180)), img("box", atlas="UI/Atlas/Goods")]),
        node("goodsIcon", [rt((120, 120), (0, 20)), img("coin", atlas="UI/Atlas/Goods")]),
        label("goodsNum", (300, 50), (0, -70), "", 32),
        label("goodsName", (400, 50), (0, -120), "", 26),
        button("btn_double", (250, 70), (-140, -230), "btn_double"),
        button("btn_buy", (250, 70), (140, -230), "4"),
        close_button("btn_close", (250, 300)),
    ])


def task_box():
    # The daily tasks' chest: it bursts open under the title and its prize pops out below it.
    return dialog("BoxOpenDialog", (600, 720), [
        node("title", [rt((420, 90), (0, 290)), dict(img("pic_title_win_prize", atlas="UI/Atlas/Lang"),
                                                     preserveAspect=True)]),
        node("box", [rt((200, 200), (0, 130)), img("box", atlas="UI/Atlas/Goods")]),
        node("goodsIcon", [rt((120, 120), (0, -40)), dict(img("coin", atlas="UI/Atlas/Goods"), preserveAspect=True)]),
        label("goodsNum", (300, 50), (0, -130), "", 34),
        label("goodsName", (420, 44), (0, -176), "", 26),
        button("btn_claim", (320, 80), (0, -270), "box_btn_clam"),
    ])


def shop_view():
    def price_button(name, size, pos):
        return button(name, size, pos, "")

    def pack_section(name, y, title_key):
        items = []
        for i in range(3):
            items.append(node(f"Item{i}", [rt((200, 220), (-220 + i * 220, 0)), img("frame", sliced=True),
                                           {"type": "UIButton", "soundId": 1}], [
                node("Icon", [rt((100, 100), (0, 40)), img("coin" if name == "Nickels" else "bill",
                                                           atlas="UI/Atlas/Goods")]),
                label("Title", (180, 40), (0, -20), "", 28),
                price_button("BuyBtn", (170, 56), (0, -75)),
            ]))
        return node(name, [rt((680, 320), (0, y))], [
            label("Header", (600, 50), (0, 130), title_key, 30),
            node("Content", [rt((680, 240), (0, -20))], [node("Blocks", [rt((680, 240), (0, 0))], items)]),
        ])

    content = [
        node("StartPack", [rt((680, 320), (0, 1300))], [
            label("Header", (600, 50), (0, 130), "starter_pack", 30),
            node("Content", [rt((680, 240), (0, -20))], [
                label("Time", (600, 40), (0, 95), "", 24),
                node("Icons", [rt((400, 120), (-100, 10))], [
                    node("Item0", [rt((180, 120), (-100, 0)), {"type": "UIButton", "soundId": 1}],
                         [node("Icon", [rt((80, 80), (0, 15)), img("coin", atlas="UI/Atlas/Goods")]),
                          label("Text", (180, 40), (0, -45), "", 26)]),
                    node("Item1", [rt((180, 120), (100, 0)), {"type": "UIButton", "soundId": 1}],
                         [node("Icon", [rt((80, 80), (0, 15)), img("bill", atlas="UI/Atlas/Goods")]),
                          label("Text", (180, 40), (0, -45), "", 26)]),
                ]),
                label("DiscountText", (200, 40), (220, 40), "", 24),
                price_button("BuyBtn", (200, 64), (220, -30)),
            ]),
        ]),
        node("Subscribe", [rt((680, 260), (0, 980))], [
            label("Header", (600, 50), (0, 100), "sub_premium_title", 30),
            node("Content", [rt((680, 200), (0, -20))], [
                node("Blocks", [rt((600, 100), (0, 40))], [node("Item", [rt((100, 100), (0, 0)),
                                                                          img("coin", atlas="UI/Atlas/Goods")])]),
                node("TryBtn", [rt((300, 64), (0, -50)), img("btn_orange", sliced=True),
                                {"type": "UIButton", "soundId": 1}], [
                    label("Free", (300, 64), (0, 0), "sub_btn_free", 26),
                    label("Daily", (300, 64), (0, 0), "sub_btn_daily", 26)]),
                node("Bar", [rt((600, 40), (0, -95))], [button("RestoreBtn", (160, 36), (220, 0), "shop_restore")]),
            ]),
        ]),
        pack_section("Nickels", 680, "shop_title_nickel"),
        pack_section("Bills", 340, "shop_title_bill"),
        node("Frees", [rt((680, 300), (0, 20))], [
            label("Header", (600, 50), (0, 120), "shop_title_free", 30),
            node("Content", [rt((680, 220), (0, -20))], [node("Blocks", [rt((680, 220), (0, 0))], [
                node(f"Item{i}", [rt((260, 200), (-150 + i * 300, 0)), img("frame", sliced=True),
                                  {"type": "UIButton", "soundId": 1}],
                     [node("Icon", [rt((100, 100), (0, 20)), img("coin" if i == 0 else "bill",
                                                                 atlas="UI/Atlas/Goods")]),
                      label("Text", (240, 40), (0, -70), "free_coins" if i == 0 else "free_dollars", 24)])
                for i in range(2)])]),
        ]),
        node("Ultimate", [rt((680, 420), (0, -360))], [
            label("Header", (600, 50), (0, 180), "shop_title_vip", 30),
            node("Content", [rt((680, 340), (0, -20))], [
                # The three benefits, each a picture over its title and line.
                node("Blocks", [rt((680, 160), (0, 70))], [
                    node(f"Item{i}", [rt((200, 150), (-220 + i * 220, 0)), img("frame", sliced=True),
                                      {"type": "UIButton", "soundId": 1}],
                         [node("Icon", [rt((64, 64), (0, 36)), dict(img(icon), preserveAspect=True)]),
                          label("Title", (184, 30), (0, -12), title, 20),
                          label("Text", (184, 40), (0, -50), line, 15)])
                    for i, (icon, title, line) in enumerate([
                        ("vip_daily", "vip_title_daily", ""),
                        ("vip_noad", "vip_title_noad", "vip_subtitle_daily"),
                        ("vip_collection", "vip_title_collection", "vip_subtitle_collection")])]),
                label("DiscountText", (200, 40), (-220, -70), "", 24),
                node("Slash", [rt((160, 4), (-220, -70)), img("white", color=[0.8, 0.1, 0.1, 1])]),
                node("BuyBtn", [rt((260, 70), (0, -70)), img("btn_green", sliced=True),
                                {"type": "UIButton", "soundId": 1}], [
                    node("Text", [rt(stretch=True), text("", 28, "#FFFFFFFF")]),
                    label("Desc", (260, 70), (0, 0), "vip_btn_desc", 24)]),
                node("Bar", [rt((600, 40), (0, -150))], [button("RestoreBtn", (160, 36), (220, 0), "shop_restore")]),
            ]),
        ]),
    ]
    # The first child is the one fitted to the safe area.
    return node("ShopView", [rt(stretch=True)], [
        node("Background", [rt(stretch=True), img("white", color=[0.96, 0.93, 0.86, 1])]),
        node("TopBar", [rt((720, 120), (0, 580))], [
            node("BackBtn", [rt((80, 80), (-300, 0)), img("close"), {"type": "UIButton", "soundId": 1}]),
            # Between the close button and the counters, clear of both in every language.
            node("title", [rt((250, 80), (-50, 0)), dict(img("pic_title_shop", atlas="UI/Atlas/Lang"),
                                                       preserveAspect=True)]),
            node("Coin", [rt((140, 60), (200, 20))], [
                node("Icon", [rt((44, 44), (-85, 0)), dict(img("coin", atlas="UI/Atlas/Goods"), preserveAspect=True)]),
                label("Text", (140, 60), (0, 0), "", 26)]),
            node("Bill", [rt((140, 60), (200, -30))], [
                node("Icon", [rt((52, 34), (-85, 0)), dict(img("bill", atlas="UI/Atlas/Goods"), preserveAspect=True)]),
                label("Text", (140, 60), (0, 0), "", 26)]),
        ]),
        # The clear image takes drags and the wheel in the gaps between the packs.
        node("ScrollView", [rt((720, 1100), (0, -60)), img("white", color=[1, 1, 1, 0]),
                            {"type": "ScrollRect", "viewport": "Viewport",
                                                        "content": "Viewport/Content", "vertical": True,
                                                        "horizontal": False}], [
            node("Viewport", [rt(stretch=True), {"type": "RectMask"}], [
                # Stacked from the top and as tall as its shown sections, so the list ends at the last one.
                node("Content", [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1],
                                  "pivot": [0.5, 1], "size": [0, 0]},
                                 {"type": "LayoutGroup", "kind": "vertical", "spacing": 20,
                                  "padding": [0, 0, 30, 60], "childAlignment": "UpperCenter",
                                  "fitContent": True}], content)]),
        ]),
    ])


def subscribe_view():
    items = [label(f"item{i}", (560, 50), (0, 120 - (i - 1) * 60), f"subscribe_des{i}", 26) for i in range(1, 6)]
    return node("ArdSubscribeView", [rt(stretch=True), img("white", color=[0.12, 0.1, 0.2, 1])], [
        node("Panel", [rt(stretch=True)], [
            node("title", [rt((420, 90), (0, 480)), dict(img("premiumpass_tab_img", atlas="UI/Atlas/Lang"),
                                                         preserveAspect=True)]),
            close_button("btn_close", (290, 540)),
            node("bg_des", [rt((640, 700), (0, 0)), img("panel", sliced=True)], [
                node("des", [rt((600, 360), (0, 120))], items),
                node("btn_continue", [rt((420, 90), (0, -200)), img("btn_orange", sliced=True),
                                      {"type": "UIButton", "soundId": 1}], [
                    node("Text", [rt((420, 50), (0, 10)), text("btn_continue", 32, "#FFFFFFFF")]),
                    label("condition", (420, 30), (0, -25), "", 20),
                    node("bg_hot", [rt((140, 64), (196, 50)),
                                    dict(img("icon_5xvalue", atlas="UI/Atlas/Lang"), preserveAspect=True)]),
                ]),
            ]),
            node("line", [rt((600, 60), (0, -420))], [
                node(f"line{i}", [rt((180, 50), (-200 + (i - 1) * 200, 0)), text(t, 20, "#C0C0FFFF"),
                                  {"type": "UIButton", "soundId": 1}])
                for i, t in ((1, "subscribe_guide"), (2, "subscribe_policy"), (3, "subscribe_term"))]),
        ]),
    ])


def subscribe_delay():
    return dialog("SubscribeDelayDialog", (600, 560), [
        label("Text", (520, 200), (0, 100), "subscribe_confirm", 28),
        button("btn_free", (380, 76), (0, -90), "subscribe_free", "btn_orange"),
        button("btn_without", (380, 64), (0, -190), "subscribe_without", "btn_grey"),
    ])


def restart():
    return dialog("RestartDialog", (640, 720), [
        node("title", [rt((420, 80), (0, 300)), dict(img("pic_title_welcome_back", atlas="UI/Atlas/Lang"),
                                                     preserveAspect=True)]),
        close_button("btn_close", (270, 310)),
        label("lb_have", (560, 50), (0, 210), "restart_have", 30),
        label("lb_away", (560, 50), (0, 150), "restart_away", 26),
        label("goodsNum", (300, 70), (0, 80), "X1", 44),
        label("lb_rule", (460, 50), (-40, 10), "restart_rule", 22),
        node("btn_help", [rt((60, 60), (230, 10)), img("btn_help"), {"type": "UIButton", "soundId": 1}]),
        button("btn_free", (380, 76), (0, -90), "restart_coin"),
        node("banner", [rt((560, 120), (0, -240)), img("frame", sliced=True)], [
            button("btn_continue", (300, 64), (0, 0), "more_btn_continue")]),
    ])


def recover_rule():
    # Three rows, one a rule: its name and what it means on the left, its value large on the right.
    def left(key, size, pos, font, color=INK):
        return node(key, [rt(size, pos), dict(text(key, font, color), align="MiddleLeft", wrap=True)])

    rows = [label("recover_title", (440, 60), (0, 290), "recover_title", 34)]
    for cy, state, rule, value in ((150, "recover_coin_state", "recover_coin_rule", "lb_full"),
                                   (-40, "recover_online_state", "recover_online_rule", "lb_online"),
                                   (-230, "recover_offline_state", "recover_offline_rule", "lb_offline")):
        rows += [node(f"row_{value}", [rt((560, 170), (0, cy)), img("row_bg", sliced=True)]),
                 left(state, (360, 44), (-80, cy + 45), 30, "#8A4B12FF"),
                 left(rule, (360, 80), (-80, cy - 25), 22),
                 node(value, [rt((170, 70), (180, cy + 5)), text("", 44, "#8A4B12FF")])]
    rows.append(label("recover_coin_name", (170, 36), (180, 150 - 45), "recover_coin_name", 22))
    return dialog("RecoverRuleDialog", (620, 760), rows + [close_button("btn_close", (260, 330))])


def promotion():
    texts = [label(f"Text{i}", (520, 50), (0, 140 - (i - 1) * 60), "", 26) for i in range(1, 5)]
    return dialog("PromotionDialog", (640, 720), [
        node("title", [rt((420, 80), (0, 300)), dict(img("pic_premium_pass", atlas="UI/Atlas/Lang"),
                                                     preserveAspect=True)]),
        *texts,
        button("btn_free", (380, 76), (0, -250), "sub_free_try"),
        close_button("btn_close", (270, 310)),
    ])


def sub_reward():
    texts = [label(f"des{i}", (520, 50), (0, 140 - (i - 1) * 60), f"subscribe_reward_des{i}", 26)
             for i in range(1, 5)]
    return dialog("SubRewardDialog", (640, 720), [
        node("Title", [rt((640, 100), (0, 300))], [
            node("title", [rt((420, 80), (0, 0)), dict(img("congratulations_img", atlas="UI/Atlas/Lang"),
                                                       preserveAspect=True)]),
            close_button()]),
        *texts,
        button("btn_reward", (380, 76), (0, -250), "btn_reward"),
    ])


for folder, template in [("UI", exchange()), ("UI", task_box())] + [("shop", t) for t in (setting(), rate(), feedback(), help_dialog(),
                                                                     retry(), promotion(), sub_reward(),
                                                                     more_coin(), box_double(), shop_view(),
                                                                     subscribe_view(), subscribe_delay(), restart(),
                                                                     recover_rule(), purchase_sheet())]:
    os.makedirs(os.path.join("assets/ui", folder), exist_ok=True)
    with open(os.path.join("assets/ui", folder, template["name"] + ".json"), "w", encoding="utf-8") as f:
        json.dump(template, f, indent=1, ensure_ascii=False)
        f.write("\n")
