# Times Blender's own bmesh move, rotate and scale of every vertex of a grid of quads,
# and putting each back, for transform_bench to hold ours against in the same run.
#
#   blender -b -P bench/blender/transform_bench.py -- FACES [ROUNDS] [welded|unwelded]
#
# Prints one line per operation and round: "blender NAME SECONDS" (ROUNDS 1 unless
# given; the caller takes the median, as single timings vary with the host). Before the
# rounds, each operation and its undo is also timed once as the first thing done to a
# mesh just made ("blender first-NAME SECONDS"). Blender keeps no undo stack without a
# window, so "undo" is the inverse operation on the same vertices, which is what
# restoring the moved coordinates costs it at best. "welded" (the default) is Blender's
# grid, each vertex shared by up to four quads; "unwelded" the same quads each with four
# vertices of its own, as the program's benchmark file holds them.
import math
import os
import sys
import time

import bmesh
import mathutils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quad_grid import make_grid  # noqa: E402


def steps_of(bm):
    verts = list(bm.verts)
    pivot = mathutils.Vector((0.0, 0.0, 0.0))
    turn = mathutils.Matrix.Rotation(math.radians(30.0), 3, "Z")
    return [
        ("move", lambda: bmesh.ops.translate(bm, vec=(1.0, 2.0, 3.0), verts=verts)),
        ("move-undo", lambda: bmesh.ops.translate(bm, vec=(-1.0, -2.0, -3.0), verts=verts)),
        ("rotate", lambda: bmesh.ops.rotate(bm, cent=pivot, matrix=turn, verts=verts)),
        ("rotate-undo", lambda: bmesh.ops.rotate(bm, cent=pivot, matrix=turn.inverted(), verts=verts)),
        ("scale", lambda: bmesh.ops.scale(bm, vec=(2.0, 2.0, 2.0), verts=verts)),
        ("scale-undo", lambda: bmesh.ops.scale(bm, vec=(0.5, 0.5, 0.5), verts=verts)),
    ]


def timed(bm, name, step):
    start = time.perf_counter()
    step()
    bm.normal_update()
    return time.perf_counter() - start


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    kind = argv[2] if len(argv) > 2 else "welded"
    if kind not in ("welded", "unwelded"):
        raise SystemExit("the grid is welded or unwelded, not %s" % kind)
    # The first of each operation on a mesh of its own, just made.
    for first in range(0, 6, 2):
        bm = make_grid(faces, kind == "welded")
        steps = steps_of(bm)
        for name, step in steps[first:first + 2]:
            print("blender first-%s %.6f" % (name, timed(bm, name, step)), flush=True)
        bm.free()
    bm = make_grid(faces, kind == "welded")
    print("blender faces %d" % len(bm.faces))
    steps = steps_of(bm)
    for _ in range(rounds):
        for name, step in steps:
            print("blender %s %.6f" % (name, timed(bm, name, step)), flush=True)
    bm.free()


main()
