# Times Blender's own bmesh move, rotate and scale of every vertex of a grid of quads,
# and putting each back, for transform_bench to hold ours against in the same run.
#
#   blender -b -P bench/blender/transform_bench.py -- FACES [ROUNDS]
#
# Prints one line per operation and round: "blender NAME SECONDS" (ROUNDS 1 unless
# given; the caller takes the median, as single timings vary with the host). Blender keeps no undo stack
# without a window, so "undo" is the inverse operation on the same vertices, which is
# what restoring the moved coordinates costs it at best.
import math
import sys
import time

import bmesh
import mathutils


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    side = max(1, int(round(math.sqrt(faces))))
    bm = bmesh.new()
    # A grid of side x side quads (Blender counts the segments as quads a row).
    bmesh.ops.create_grid(bm, x_segments=side, y_segments=side, size=side * 0.5)
    if len(bm.faces) != side * side:
        made = len(bm.faces)
        bm.free()
        raise SystemExit("grid has %d faces, not %d" % (made, side * side))
    verts = list(bm.verts)
    print("blender faces %d" % len(bm.faces))
    pivot = mathutils.Vector((0.0, 0.0, 0.0))
    turn = mathutils.Matrix.Rotation(math.radians(30.0), 3, "Z")
    steps = [
        ("move", lambda: bmesh.ops.translate(bm, vec=(1.0, 2.0, 3.0), verts=verts)),
        ("move-undo", lambda: bmesh.ops.translate(bm, vec=(-1.0, -2.0, -3.0), verts=verts)),
        ("rotate", lambda: bmesh.ops.rotate(bm, cent=pivot, matrix=turn, verts=verts)),
        ("rotate-undo", lambda: bmesh.ops.rotate(bm, cent=pivot, matrix=turn.inverted(), verts=verts)),
        ("scale", lambda: bmesh.ops.scale(bm, vec=(2.0, 2.0, 2.0), verts=verts)),
        ("scale-undo", lambda: bmesh.ops.scale(bm, vec=(0.5, 0.5, 0.5), verts=verts)),
    ]
    for _ in range(rounds):
        for name, step in steps:
            start = time.perf_counter()
            step()
            bm.normal_update()
            print("blender %s %.6f" % (name, time.perf_counter() - start), flush=True)
    bm.free()


main()
