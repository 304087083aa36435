#!/usr/bin/env python3
"""Writes the two pusher tables: Main.json (the main table) and Jackpot.json (the jackpot table, every object
under "JackpotObject/"; the game places it at (100, 100, 100)). Edit the numbers here and run it; commit the
three files.

Units: a coin is 0.25 in radius and 0.08 thick. +z points at the player, y up; the table top is y = 0.
"""
import json
import os

UI, TRIGGER = 5, 2
FRONT_Z = 3.5      # front edge of the shelf: items hang here before they drop
BACK_Z = -4.0
RAIL_H = 0.18      # height of the fixed side rails along the front part, about two coins


def box(half, center=None, trigger=False, friction=None, restitution=None):
    c = {"shape": "box", "half": list(half)}
    if center:
        c["center"] = list(center)
    if trigger:
        c["trigger"] = True
    if friction is not None:
        c["friction"] = friction
    if restitution is not None:
        c["restitution"] = restitution
    return c


def table(prefix, half_w, stroke, catcher, felt="shelf_felt", walls="cabinet_red"):
    objects = []

    def obj(name, position=(0, 0, 0), body=None, colliders=None, tag="", layer=0, mesh="", material="",
            settings=None):
        o = {"name": prefix + name, "position": list(position)}
        for key, value in (("tag", tag), ("layer", layer), ("body", body), ("colliders", colliders),
                           ("mesh", mesh), ("material", material), ("settings", settings)):
            if value:
                o[key] = value
        objects.append(o)

    depth = FRONT_Z - BACK_Z
    if prefix:
        obj("")  # the table's root
    # The felt holds coins a little harder than the coins hold each other: the heap builds up in front of the
    # pusher instead of sliding off as a sheet (0.6 returned about 90 % of the taps, 0.7 about 78 %).
    obj("PlayGround/Floor", (0, -0.25, (FRONT_Z + BACK_Z) / 2), "static",
        [box((half_w, 0.25, depth / 2), friction=0.7, restitution=0.0)], mesh="table_shelf", material=felt)
    # The pusher: a long block whose top is a second shelf; it sweeps forward in 1.2 s strokes.
    obj("Pusher", (0, 0.302, -2.6), "kinematic", [box((half_w - 0.05, 0.3, 1.5), friction=0.6, restitution=0.0)],
        mesh="pusher_block", material="pusher_chrome", settings={"duration": 1.2, "speed": 1})
    obj("Pusher/start", (0, 0.302, -2.6))
    obj("Pusher/step", (0, 0.302, -2.6 + stroke))
    obj("Pusher/full", (0, 0.302, -2.6 + 2 * stroke))
    # Items on the pusher top are held back by this plate and fall off the pusher's face as it returns.
    obj("Blocker/Back", (0, 1.32, -2.05), "static", [box((half_w, 0.7, 0.05), friction=0.2)], tag="Blocker",
        mesh="blocker_plate", material="glass")
    # Fixed side walls along the back of the shelf; the lifting walls cover the front part.
    for side, x in (("Left", -half_w - 0.1), ("Right", half_w + 0.1)):
        obj("SideWall/" + side, (x, 0.6, -2.25), "static", [box((0.1, 0.6, 1.75), friction=0.2)], tag="Wall",
            mesh="side_wall", material=walls)
    lift_half_z = (FRONT_Z + 0.5) / 2
    lift_z = FRONT_Z - lift_half_z
    obj("WallLift", (0, -1.5, 0), "kinematic",
        [box((0.1, 0.35, lift_half_z), (-half_w - 0.1, 0.3, lift_z), friction=0.2),
         box((0.1, 0.35, lift_half_z), (half_w + 0.1, 0.3, lift_z), friction=0.2)],
        tag="Wall", mesh="lift_walls", material="glass_gold", settings={"duration": 2, "autoDown": 1})
    obj("WallLift/start", (0, -1.5, 0))
    obj("WallLift/end", (0, 0, 0))
    # Low fixed rails along the open front part of the sides: a single layer of coins sliding sideways stays
    # on the table, a heap pressed against them still spills over into the side drop zones. Without them
    # about half of what the taps drop goes over the sides.
    for side, x in (("Left", -half_w - 0.05), ("Right", half_w + 0.05)):
        obj("SideRail/" + side, (x, RAIL_H / 2, lift_z), "static", [box((0.05, RAIL_H / 2, lift_half_z), friction=0.2)],
            tag="Wall", mesh="side_rail", material=walls)
    # Front drop zone under the front edge, its front plate, and the side drop zones.
    obj("RecycleBin", (0, -0.7, FRONT_Z + 0.6), "static", [box((half_w + 0.6, 0.5, 0.6), trigger=True)],
        layer=TRIGGER)
    obj("Bin/FrontPlate", (0, -0.8, FRONT_Z + 1.3), "static", [box((half_w + 0.7, 0.6, 0.05))], tag="TrashWall",
        mesh="bin_plate", material="cabinet_red")
    for side, x in (("Left", -half_w - 0.8), ("Right", half_w + 0.8)):
        obj("Rubbish/" + side, (x, -0.35, (FRONT_Z + BACK_Z) / 2), "static",
            [box((0.85, 0.25, depth / 2), trigger=True)], layer=TRIGGER)
        obj("AudioZoneSlide/" + side, (x * 0.79, 0.15, lift_z), "static",
            [box((0.3, 0.15, lift_half_z), trigger=True)], layer=TRIGGER)
    # Anything that escapes every zone is caught and counted as lost.
    obj("Rubbish/Floor", (0, -3.0, 0), "static", [box((12, 0.5, 12), trigger=True)], layer=TRIGGER)
    obj("DropHandler/Air", (0, 2.35, (FRONT_Z + BACK_Z) / 2), "static",
        [box((half_w, 1.65, depth / 2), trigger=True)], layer=TRIGGER)
    # Tap geometry: taps land on the click plane over the tap area; others fall back to the wide plane, except
    # over the front of the table where the screen's buttons are.
    obj("Spawner/ClickArea0", (0, 2.2, -1.2), "static", [box((half_w - 0.3, 0.2, 0.7), trigger=True)], layer=UI)
    obj("Spawner/ClickPlane0", (0, 2.2, -1.2), "static", [box((half_w - 0.3, 0.01, 0.7))], layer=UI)
    obj("Spawner/ExtraClickPlane", (0, 2.2, 0.0), "static", [box((half_w - 0.2, 0.01, 6.0))], layer=UI)
    obj("Spawner/Exclude0", (0, 2.2, FRONT_Z + 1.0), "static", [box((half_w + 0.2, 0.3, 2.5))], layer=UI)
    obj("Spawner/ClickHeight", (0, 2.4, 0))
    obj("FallingGroup", (0, 2.8, -1.2), settings={"paddingX": 0.06, "paddingZ": 0.06, "paddingY": 0.05})
    obj("FallingGroup/Area", (0, 2.8, -1.2), "static", [box((half_w - 0.8, 0.1, 0.6))], layer=UI)
    obj("StartHeapAnchor", (0, 0, 0))
    # The bell launcher: items fly from the bars at the back corners, over the blocker plate, and come down near
    # the end mark.
    obj("Bell/barLeft", (-half_w + 0.4, 3.2, -3.6))
    obj("Bell/barRight", (half_w - 0.4, 3.2, -3.6))
    obj("Bell/barEnd", (0, 0.7, 0.0), settings={"barRand": 0.8})
    if catcher:
        # The jackpot catcher: a hoop gliding from side to side under the drop height; tapped coins that fall
        # through its middle charge the jackpot meter, its rims knock the others aside.
        obj("JackpotTrash", (0, 1.5, -1.2), "kinematic",
            [box((0.42, 0.06, 0.6), trigger=True),
             box((0.04, 0.1, 0.62), (-0.48, 0, 0), friction=0.2),
             box((0.04, 0.1, 0.62), (0.48, 0, 0), friction=0.2)],
            layer=TRIGGER, mesh="catcher_hoop", material="catcher_gold")
        obj("JackpotTrash/anchor", (0, 1.5, -1.2))
        obj("JackpotTrash/start", (-2.1, 1.5, -1.2))
        obj("JackpotTrash/end", (2.1, 1.5, -1.2))
        obj("JackpotTrash/glow", (0, 1.5, -1.2), mesh="catcher_glow", material="catcher_glow")
    obj("TapHere", (0, 0.61, -1.4), mesh="tap_mark", material="tap_hint", settings={"duration": 1})
    return objects


def write(name, objects, camera_prefix):
    cameras = [{"name": camera_prefix + n, "position": [0, 7.5, 7.5], "target": [0, 0, 0.0], "fov": 60}
               for n in ("GameCamera", "CoinCamera", "BGCamera")]
    scene = {
        "name": name,
        "layers": {"Default": 0, "Trigger": TRIGGER, "UI": UI, "Falling": 8},
        "tags": ["Blocker", "Wall", "TrashWall"],
        # Tap planes are hit by rays only; volumes do not see each other.
        "layerIgnores": [[UI, layer] for layer in range(32)] + [[TRIGGER, TRIGGER]],
        "objects": objects,
        "cameras": cameras,
    }
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".json"), "w") as f:
        json.dump(scene, f, indent=1)
        f.write("\n")


write("Main", table("", 3.0, 0.5, True), "")
# The jackpot table is wider and pushes harder; the prize table's felt is red between gold walls.
write("Jackpot", table("JackpotObject/", 3.4, 0.6, False, felt="cabinet_red", walls="glass_gold"), "JackpotObject/")
