#!/usr/bin/env python3
"""Writes the game's clear data tables, assets/data/<TableName>.json, one row a line.

The numbers live here so that the curves (levels, collections) and the prize plan are computed rather than
typed; assets/data/ECONOMY.md explains them. The texts live in messages.py. Run it after changing either:
    python3 tools/content/make_tables.py
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from messages import MESSAGES  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "assets", "data")

COIN, BILL, SHAKE, WALL, SHOWER, BIG_COIN, EXP_COIN = 1001, 2001, 3001, 4001, 5001, 6001, 7003
COIN_BONUS, COIN_ATTACK = 1002, 1003
EXP_SMALL, EXP_MEDIUM = 7001, 7002
CHEST = 8001
JACKPOT, WHEEL_TICKET, SLOT_TICKET, SCRATCH_CARD = 19001, 20001, 21001, 22001
PIECE = 200000  # one collection piece, drawn from group 4

MAX_LV = 50


def write(table, rows):
    path = os.path.join(OUT, table + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write("[\n" + ",\n".join(json.dumps(r, ensure_ascii=False) for r in rows) + "\n]\n")


# --- Global numbers -------------------------------------------------------------------------------------

GLOBAL = {
    "key": 1,
    "initCoinCount": 100,   # a new player's coins (and the start heap's record in the bag)
    "fullCoinCount": 60,    # regeneration stops here
    "coinOnCDTime": 10,     # one coin every 10 s while playing
    "coinOffCDTime": 90,    # one coin every 90 s while away: empty to full in 90 minutes
    "wallTime": 10,
    "shakeCDTime": 5,
    "video_coin": 30,
    "maxLv": MAX_LV,
    "secondAd": 180,
    "video_bill": 5,
    "jackpoCDTime": 30,
}

# --- Goods ----------------------------------------------------------------------------------------------

def goods(key, path, type_, param1, icon, group, explaination, name=None):
    return {"key": key, "path": path, "type": type_, "param1": param1, "param2": "", "icon": icon,
            "effectPath": "", "group": group, "flyAnim": "", "name": name or str(key),
            "explaination": explaination}


# The ten collections: three pieces each, goods id = type × 1000 + piece (9001 … 18003).
COLLECTIONS = [
    # module, theme (sprite and analytics stem), open level
    (100, "clock", 4), (200, "moon", 4), (300, "vault", 5), (400, "clover", 6), (500, "brick", 8),
    (600, "drum", 10), (700, "horseshoe", 12), (800, "crown", 15), (900, "gem", 18), (1000, "bell", 20),
]


# The goods atlas draws two themes under names of their own (the moon piece is an owl).
PIECE_ICON = {"moon": "owl", "gem": "gemstone"}


def piece_ids(module):
    type_ = module // 100 + 8
    return [type_ * 1000 + n for n in (1, 2, 3)]


GOODS = [
    goods(COIN, "Items/Coin", 1, 1, "coin", 1, "coin"),
    goods(COIN_BONUS, "Items/CoinBonus", 1, 8, "star", 1, "coinbonus"),
    goods(COIN_ATTACK, "Items/CoinAttack", 1, 5, "coin", 1, "coinattack"),
    goods(BILL, "Items/Bill", 2, 1, "bill", 1, "bill"),
    goods(SHAKE, "Items/ShakeCoin", 3, 1, "shake", 2, "shakecoin"),
    goods(WALL, "Items/WallProp", 4, 1, "wall", 2, "wallcoin"),
    goods(SHOWER, "Items/ShowerProp", 5, 1, "shower", 2, "coinshower"),
    goods(BIG_COIN, "Items/BigCoin", 6, 1, "big_coin", 2, "bigcoin"),
    goods(EXP_SMALL, "Items/ExpCoinSmall", 7, 5, "exp_coin", 2, "5xp"),
    goods(EXP_MEDIUM, "Items/ExpCoinMedium", 7, 10, "exp_coin", 2, "10xp"),
    goods(EXP_COIN, "Items/ExpCoin", 7, 15, "exp_coin", 2, "15xp"),
    goods(CHEST, "Items/Chest", 8, 0, "box", 5, "chest"),
    goods(JACKPOT, "Items/JackpotToken", 19, 0, "jackpot", 5, "jackpot"),
    goods(WHEEL_TICKET, "Items/WheelTicket", 20, 0, "ticket_wheel", 3, "spincoin"),
    goods(SLOT_TICKET, "Items/SlotTicket", 21, 0, "ticket_slot", 3, "slotticket"),
    goods(SCRATCH_CARD, "Items/ScratchCard", 22, 0, "scratch_card", 3, "scratchcard"),
    # Not a body: the stand-in a draw from group 4 replaces. Its name is the slot machine's label.
    goods(PIECE, "", 0, 0, "gem", 4, "collectpiece"),
]
for module, theme, _ in COLLECTIONS:
    type_ = module // 100 + 8
    for n, pid in enumerate(piece_ids(module), start=1):
        GOODS.append(goods(pid, "Items/Piece_%s_%d" % (theme, n), type_, 0,
                           "piece_%s_%d" % (PIECE_ICON.get(theme, theme), n), 4,
                           "%s%d" % (theme, n), name="collect_layer%d" % (module // 100)))

# --- Lottery groups -------------------------------------------------------------------------------------

LOTTERY = []


def group(number, rows):
    """rows: (goodsId, goodsNum, weight, condition[, module]); keys are number × 100 + position."""
    for i, r in enumerate(rows, start=1):
        goods_id, num, weight, condition = r[:4]
        module = r[4] if len(r) > 4 else 0
        LOTTERY.append({"key": number * 100 + i, "group": number, "goodsId": goods_id, "goodsNum": num,
                        "condition": condition, "module": module, "weight": weight})


# 1: the lucky drop with a tap on the main table (one item; its count is not used).
group(1, [
    (COIN_BONUS, 1, 30, 1), (COIN_ATTACK, 1, 15, 1, 400), (BILL, 1, 15, 1, 700), (SHAKE, 1, 10, 1),
    (EXP_SMALL, 1, 10, 1), (EXP_MEDIUM, 1, 5, 3), (PIECE, 1, 10, 2, 800), (CHEST, 1, 5, 3),
    (WALL, 1, 3, 3), (SHOWER, 1, 3, 2), (BIG_COIN, 1, 3, 2), (JACKPOT, 1, 3, 4, 900),
    (WHEEL_TICKET, 1, 4, 2), (SLOT_TICKET, 1, 4, 6), (SCRATCH_CARD, 1, 4, 8),
])
# 2: treasure boxes (the very first box always gives a wall prop, in the rules).
group(2, [
    (COIN, 30, 30, 1), (COIN, 60, 15, 1), (BILL, 3, 15, 1, 700), (SHOWER, 1, 10, 1), (BIG_COIN, 1, 10, 1),
    (WALL, 1, 8, 1), (EXP_COIN, 2, 8, 1), (PIECE, 2, 10, 2, 800), (WHEEL_TICKET, 1, 6, 2),
    (SLOT_TICKET, 1, 5, 6), (SCRATCH_CARD, 1, 5, 8), (JACKPOT, 1, 3, 4, 900),
])
# 3: the jackpot heap (each row's goods id goodsNum times); the coin row grows with collection 1000.
group(3, [
    (COIN, 20, 1, 1, 1000), (COIN_BONUS, 5, 1, 1), (BILL, 3, 1, 1), (CHEST, 1, 1, 1), (WHEEL_TICKET, 1, 1, 1),
])
# 4: which collection piece a virtual piece becomes; later collections' pieces appear with the level.
PIECE_CONDITION = {100: 1, 200: 2, 300: 3, 400: 4, 500: 6, 600: 8, 700: 10, 800: 13, 900: 16, 1000: 18}
group(4, [(pid, 1, w, PIECE_CONDITION[module])
          for module, _, _ in COLLECTIONS for pid, w in zip(piece_ids(module), (10, 7, 4))])

# 5–8: the prize plan of the first 200 taps. Each tap hands out one ticket of its range (0 = blank), so the
# counts of each group add up to the number of taps in its range.
PLAN = {
    5: (20, [(BILL, 2), (CHEST, 1), (COIN_BONUS, 3), (SHAKE, 1), (WHEEL_TICKET, 1), (EXP_SMALL, 2)]),
    6: (30, [(BILL, 2), (COIN_BONUS, 4), (COIN_ATTACK, 2), (SHOWER, 1), (WALL, 1), (EXP_MEDIUM, 2), (PIECE, 2)]),
    7: (50, [(BILL, 3), (COIN_BONUS, 5), (COIN_ATTACK, 3), (BIG_COIN, 1), (CHEST, 1), (JACKPOT, 1),
             (WHEEL_TICKET, 1), (EXP_COIN, 2), (PIECE, 3), (SHAKE, 1)]),
    8: (100, [(BILL, 5), (COIN_BONUS, 8), (COIN_ATTACK, 4), (SHOWER, 2), (WALL, 1), (BIG_COIN, 1), (CHEST, 2),
              (JACKPOT, 1), (SLOT_TICKET, 1), (SCRATCH_CARD, 1), (EXP_COIN, 3), (PIECE, 5)]),
}
for number, (taps, prizes) in PLAN.items():
    blanks = taps - sum(n for _, n in prizes)
    assert blanks >= 0, number
    group(number, [(gid, n, 1, 1) for gid, n in prizes] + [(0, blanks, 1, 1)])

# 9: the side prop offer (uniform, never the same prop twice in a row).
group(9, [(BIG_COIN, 1, 10, 1), (WALL, 1, 10, 1), (SHOWER, 1, 10, 1), (EXP_COIN, 1, 10, 1),
          (COIN_BONUS, 1, 10, 1), (COIN_ATTACK, 1, 10, 1), (JACKPOT, 1, 10, 1), (WHEEL_TICKET, 1, 10, 1),
          (COIN, 25, 10, 1), (BILL, 4, 10, 1)])
# 10: the chest of the daily tasks.
group(10, [(COIN, 100, 30, 1), (COIN, 150, 15, 1), (BILL, 5, 20, 1), (PIECE, 3, 15, 1), (WHEEL_TICKET, 2, 10, 1),
           (SLOT_TICKET, 2, 8, 6), (SCRATCH_CARD, 2, 8, 8), (JACKPOT, 1, 5, 1)])
# 11: one reward per daily task (three different rows are drawn).
group(11, [(COIN, 30, 25, 1), (COIN, 50, 15, 1), (BILL, 3, 15, 1), (BILL, 5, 8, 1), (PIECE, 2, 12, 1),
           (WHEEL_TICKET, 1, 8, 1), (SLOT_TICKET, 1, 6, 6), (SCRATCH_CARD, 1, 6, 8), (SHOWER, 1, 8, 1),
           (BIG_COIN, 1, 8, 1), (WALL, 1, 6, 1)])
# 12: the seven sign-in days, in order (the rules hand out the same fixed table).
group(12, [(BILL, 10, 1, 1), (COIN, 30, 1, 1), (BILL, 15, 1, 1), (BILL, 30, 1, 1), (COIN, 50, 1, 1),
           (COIN, 60, 1, 1), (COIN, 100, 1, 1)])
# 13: the lucky drop on the jackpot table, drawn on about every other tap there.
group(13, [(COIN_BONUS, 1, 30, 1), (COIN_ATTACK, 1, 20, 1), (BILL, 1, 20, 1), (BIG_COIN, 1, 10, 1),
           (SHOWER, 1, 10, 1), (CHEST, 1, 5, 1), (PIECE, 1, 5, 1)])
# 14: the card flip game (the first pick always pays a jackpot, in the rules).
group(14, [(WHEEL_TICKET, 2, 30, 1), (SLOT_TICKET, 2, 25, 1), (SCRATCH_CARD, 2, 25, 1), (JACKPOT, 1, 20, 1)])
# 15: scratch card prizes (at least four rows, all drawable from level 1, so a card can always be filled).
group(15, [(COIN, 20, 30, 1), (COIN, 50, 15, 1), (BILL, 2, 20, 1), (BILL, 5, 8, 1), (COIN_BONUS, 2, 10, 1),
           (PIECE, 1, 10, 1), (WHEEL_TICKET, 1, 7, 1)])

# --- Levels ---------------------------------------------------------------------------------------------

UNLOCKS = {2: [100001], 3: [100000], 4: [100002], 6: [100004], 8: [100005]}


def need_exp(level):
    n = level - 1
    return 12 * n * n + 18 * n


LEVELS = []
for lv in range(1, MAX_LV + 1):
    rewards = []
    if lv > 1:
        rewards += [COIN, 20 + 10 * lv if lv < 20 else 220 + 5 * (lv - 20)]
        if lv % 3 == 0:
            rewards += [BILL, 1 + lv // 10]
        if lv % 5 == 0:
            rewards += [CHEST, 1]
        if lv % 4 == 0:
            rewards += [WHEEL_TICKET, 1]
    LEVELS.append({"key": lv, "need_exp": need_exp(lv), "reward1": UNLOCKS.get(lv, []),
                   "reward2": ",".join(str(x) for x in rewards)})

# --- Collections ----------------------------------------------------------------------------------------

# Bonus of each module at levels 0 … 10 (what it means is in ECONOMY.md).
ATTRIBUTES = {
    100: [0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6],            # seconds off the online period (10 s)
    200: [0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50],   # seconds off the offline period (90 s)
    300: [0, 5, 10, 15, 20, 25, 30, 35, 40, 50, 60],   # coins added to the cap (60)
    400: [0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50],   # percent more weight for module-400 rows
    500: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10],           # seconds added to the walls' 10 s
    600: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10],           # bounce strength of a shake coin
    700: [0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50],
    800: [0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50],
    900: [0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50],
    1000: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10],          # seconds of jackpot stage, coins in the jackpot heap
}
COLLECT = []
for module, _, open_lv in COLLECTIONS:
    p1, p2, p3 = piece_ids(module)
    for lv in range(0, 11):
        cost = []
        if lv < 10:
            for pid, count in ((p1, 2 + lv), (p2, (lv + 1) // 2), (p3, lv // 3)):
                if count > 0:
                    cost += [pid, count]
        COLLECT.append({"key": module + lv, "module": module, "condition": ",".join(str(x) for x in cost),
                        "attribute": ATTRIBUTES[module][lv], "openLv": open_lv})

# --- Daily tasks ----------------------------------------------------------------------------------------

def task(key, describe, condition, task_type, target, cash, weight):
    return {"key": key, "group": 1, "describe": describe, "condition": condition, "taskType": task_type,
            "targetId": target, "cash": cash, "module": 0, "weight": weight, "goods_type": 5,
            "goodsId": "task%d" % key}


TASKS = [
    task(1, "task_drop_100", 100, 1, COIN, 3, 20),
    task(2, "task_drop_300", 300, 1, COIN, 8, 10),
    task(3, "task_reap_coin_150", 150, 3, COIN, 5, 15),
    task(4, "task_reap_bill_3", 3, 3, BILL, 4, 12),
    task(5, "task_reap_jackpot_1", 1, 3, JACKPOT, 5, 8),
    task(6, "task_start_jackpot_1", 1, 2, JACKPOT, 10, 6),
    task(7, "task_reap_chest_1", 1, 3, CHEST, 4, 10),
    task(8, "task_reap_shake_2", 2, 3, SHAKE, 4, 10),
    task(9, "task_reap_wheel_1", 1, 3, WHEEL_TICKET, 3, 9),
]

# --- Menu functions -------------------------------------------------------------------------------------

def function(key, open_level, icon, father, allow=False):
    return {"key": key, "allowOpen": allow, "openLevel": open_level, "type": 1, "icon": icon,
            "message": "func_lock_%d" % key if not allow else "", "fatherId": father}


FUNCTIONS = [
    function(1000, 1, "icon_reward", 0, allow=True),
    function(100000, 3, "icon_task", 0),
    function(100001, 2, "icon_wheel", 1000),
    function(100002, 4, "icon_collect", 1000),
    function(100003, 1, "icon_shop", 0, allow=True),
    function(100004, 6, "icon_slot", 1000),
    function(100005, 8, "icon_scratch", 1000),
]

# --- Shop -----------------------------------------------------------------------------------------------

def shop(key, item_type, name, price, coins, bills, high, gp):
    return {"key": key, "price": price, "item_type": item_type, "name": name, "nickels_num": coins,
            "bill_count": bills, "high_price_add": high, "gpId": gp, "iosId": gp}


SHOP = [
    shop(1, 0, "starterpack", 1.99, 600, 20, 5.0, "pusher.starterpack"),
    shop(2, 1, "coins_small", 0.99, 200, 0, 0.5, "pusher.coins.200"),
    shop(3, 1, "coins_medium", 4.99, 1200, 0, 2.0, "pusher.coins.1200"),
    shop(4, 1, "coins_large", 9.99, 2800, 0, 5.0, "pusher.coins.2800"),
    shop(5, 2, "bills_small", 0.99, 0, 10, 0.5, "pusher.bills.10"),
    shop(6, 2, "bills_medium", 4.99, 0, 60, 2.0, "pusher.bills.60"),
    shop(7, 2, "bills_large", 9.99, 0, 140, 5.0, "pusher.bills.140"),
    shop(8, 3, "vippack", 14.99, 100, 10, 10.0, "pusher.vip"),
    shop(9, 4, "subscribeweek", 2.99, 150, 5, 2.0, "pusher.subscribe.week"),
]

# --- Slot machine ---------------------------------------------------------------------------------------

# Symbol kinds 0 … 6, each on all three reels; the reels list them in different orders.
SLOT_KINDS = [
    # kind, goods, count, collectIndex, win weight
    (0, COIN, 30, 0, 14), (1, BILL, 2, 0, 8), (2, PIECE, 1, 1, 7), (3, WHEEL_TICKET, 1, 0, 5),
    (4, COIN_BONUS, 3, 0, 6), (5, COIN, 150, 0, 2), (6, PIECE, 2, 2, 3),
]
REEL_ORDER = {1: [0, 1, 2, 3, 4, 5, 6], 2: [3, 0, 5, 1, 6, 2, 4], 3: [5, 2, 0, 6, 3, 1, 4]}
SLOT = [{"key": 1, "goodsId": 0, "weight": 55, "weight2": 0, "group": 0, "count": 0, "index": 0, "type": -1,
         "collectIndex": 0}]
for reel, order in REEL_ORDER.items():
    for index, kind in enumerate(order, start=1):
        _, gid, count, collect_index, weight = SLOT_KINDS[kind]
        SLOT.append({"key": reel * 100 + index, "goodsId": gid, "weight": weight if reel == 1 else 0,
                     "weight2": 0, "group": reel, "count": count, "index": index, "type": kind,
                     "collectIndex": collect_index})

# --- Lucky wheel ----------------------------------------------------------------------------------------

# SpinReward: 1 coin, 2 box, 3 wheel ticket, 4 coin bonus, 5 cash.
WHEEL = [
    (1, 50, "coin", "coin", 0), (2, 1, "box", "box", CHEST), (1, 100, "coin", "coin", 0),
    (3, 1, "ticket_wheel", "ticket_wheel", WHEEL_TICKET), (1, 20, "coin", "coin", 0), (5, 5, "bill", "bill", 0),
    (4, 2, "star", "star", COIN_BONUS), (1, 500, "big_coin", "coin", 0),
]
WHEEL_ROWS = [{"key": i, "type": t, "count": c, "atlas": "Goods", "icon": icon, "btn_icon": btn, "goodsId": g}
              for i, (t, c, icon, btn, g) in enumerate(WHEEL, start=1)]
WHEEL_REWARDS = [(1, 20, 25), (1, 50, 25), (1, 100, 15), (1, 500, 2), (2, 1, 8), (3, 1, 6), (4, 2, 10),
                 (5, 5, 6), (5, 2, 3)]
WHEEL_REWARD_ROWS = [{"key": i, "type": t, "count": c, "weight": w}
                     for i, (t, c, w) in enumerate(WHEEL_REWARDS, start=1)]

# --- Cash exchange --------------------------------------------------------------------------------------

EXCHANGE = [{"key": k, "price": p, "goodsId": "boost%d" % r, "rewardId": r, "goods_type": 4}
            for k, (r, p) in enumerate([(WALL, 6), (SHAKE, 4), (SHOWER, 5), (COIN_ATTACK, 3), (JACKPOT, 15)],
                                       start=1)]

# --- Sounds ---------------------------------------------------------------------------------------------

SOUNDS = [
    # id, clip, type (0 music, 1 UI, 2 scene), volume, loop, channel, skip
    (1, "button", 1, 80, False, 0, False),
    (2, "Coin_Recieved_1", 2, 70, False, 0, False),
    (3, "Coin_Recieved_2", 2, 70, False, 0, False),
    (4, "Coin_Recieved_3", 2, 70, False, 0, False),
    (5, "CoinA", 2, 60, False, 0, False),
    (6, "CoinB", 2, 60, False, 0, False),
    (7, "CoinC", 2, 60, False, 0, False),
    (8, "At_Coin_Drop_Limit", 1, 90, False, 6, True),
    (9, "barriers", 2, 80, False, 7, False),
    (10, "BombWhistle4", 2, 90, False, 0, False),
    (11, "Giant_Coin_Landing", 2, 100, False, 0, False),
    (12, "coin_drop_to_sides", 2, 50, False, 0, False),
    (13, "Rare_Drop", 2, 90, False, 0, False),
    (14, "CrowdCheerings", 2, 80, False, 8, True),
    (15, "lost_special", 2, 80, False, 0, False),
    (16, "open_chest", 1, 90, False, 0, False),
    (17, "Coin_Regenerated", 1, 60, False, 5, True),
    (18, "OnOff", 1, 80, False, 0, False),
    (19, "sell_new", 1, 80, False, 0, False),
    (20, "levelup", 1, 100, False, 0, False),
    (21, "PrizeBox", 2, 90, False, 0, False),
    (22, "jackpot_active", 1, 100, False, 0, False),
    (23, "jackpot_collect", 2, 90, False, 0, False),
    (24, "jackpot_effect", 0, 80, True, 2, True),
    (25, "bgm", 0, 50, True, 0, False),
    (26, "collection_upgrade", 1, 100, False, 0, False),
    (27, "lost_connect", 1, 80, False, 0, False),
    (28, "buy_click", 1, 90, False, 0, False),
    (29, "spinning", 1, 80, False, 3, False),
    (30, "wheel_reward_set", 1, 90, False, 0, False),
    (31, "claim_reward", 1, 90, False, 0, False),
    (32, "slot_spin", 1, 80, False, 4, False),
    (33, "slot_stop", 1, 80, False, 0, False),
]
AUDIO = [{"key": k, "name": n, "type": t, "volume": v, "loop": lp, "source": s, "skip": sk}
         for k, n, t, v, lp, s, sk in SOUNDS]

# --- Services: the stand-ins on loopback, with the development credentials of services/dev-settings.json --

SERVERS = [
    {"key": 3, "prefix": "https://127.0.0.1:18443", "test": "https://127.0.0.1:18443",
     "apiKey": "dev-lottery-key", "apiSecret": "dev-lottery-secret-not-for-release", "desKey": "devDes03"},
    {"key": 7, "prefix": "https://127.0.0.1:18444", "test": "https://127.0.0.1:18444",
     "apiKey": "dev-upload-key", "apiSecret": "dev-upload-secret-not-for-release", "desKey": "devDes07"},
]

# --- Messages -------------------------------------------------------------------------------------------

LANGUAGES = ["cn", "cn_sc", "cn_tr", "de", "fr", "es", "pt", "jp", "ru", "th", "ko"]


def message_rows():
    rows = []
    for key, en, fr, jp in MESSAGES:
        row = {"key": key, "message": en}
        for lang in LANGUAGES:
            row[lang] = {"fr": fr, "jp": jp}.get(lang, en)
        rows.append(row)
    return rows


def main():
    write("GlobalCfg", [GLOBAL])
    write("GoodsCfg", GOODS)
    write("LotteryGroupCfg", LOTTERY)
    write("LevelUpCfg", LEVELS)
    write("CollectCfg", COLLECT)
    write("TaskGroupCfg", TASKS)
    write("FunctionCfg", FUNCTIONS)
    write("ShopCfg", SHOP)
    write("SlotRewardCfg", SLOT)
    write("WheelCfg", WHEEL_ROWS)
    write("WheelRewardCfg", WHEEL_REWARD_ROWS)
    write("ExchangeCfg", EXCHANGE)
    write("AudioCfg", AUDIO)
    write("ServerPrefixCfg", SERVERS)
    write("MessageCfg", message_rows())


if __name__ == "__main__":
    main()
