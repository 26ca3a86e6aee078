# Times Blender's own bmesh delete of every face of a grid of quads, and getting them
# back, for delete_bench to hold ours against in the same run.
#
#   blender -b -P bench/blender/delete_bench.py -- FACES [ROUNDS] [welded|unwelded]
#
# Prints one line per operation and round: "blender NAME SECONDS" (ROUNDS 1 unless
# given; the caller takes the first round apart and the median of the rest). Blender
# keeps no undo stack without a window; its undo of a mesh edit puts back a copy of the
# mesh kept before it, so "undo" here is making that copy of the full mesh, which is
# what the restore costs it at best. "welded" (the default) is a grid whose quads share
# their corners; "unwelded" the same quads, each with 4 vertices of its own.
import math
import sys
import time

import bmesh


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    welded = (argv[2] if len(argv) > 2 else "welded") != "unwelded"
    side = max(1, int(round(math.sqrt(faces))))
    full = bmesh.new()
    bmesh.ops.create_grid(full, x_segments=side, y_segments=side, size=side * 0.5)
    if not welded:
        bmesh.ops.split_edges(full, edges=list(full.edges))
    if len(full.faces) != side * side or (not welded and len(full.verts) != 4 * side * side):
        made = len(full.faces)
        full.free()
        raise SystemExit("grid has %d faces, not %d" % (made, side * side))
    print("blender faces %d" % len(full.faces))
    for _ in range(rounds):
        bm = full.copy()
        start = time.perf_counter()
        bmesh.ops.delete(bm, geom=list(bm.faces), context="FACES")
        took = time.perf_counter() - start
        if len(bm.faces) != 0:
            raise SystemExit("%d faces left after the delete" % len(bm.faces))
        print("blender delete %.6f" % took, flush=True)
        bm.free()
        start = time.perf_counter()
        restored = full.copy()
        took = time.perf_counter() - start
        if len(restored.faces) != side * side:
            raise SystemExit("the copy has %d faces" % len(restored.faces))
        print("blender delete-undo %.6f" % took, flush=True)
        restored.free()
    full.free()


main()
