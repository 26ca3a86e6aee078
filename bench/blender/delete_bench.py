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
import os
import sys
import time

import bmesh

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quad_grid import arguments, make_grid  # noqa: E402


def main():
    faces, rounds, welded, _ = arguments()
    full = make_grid(faces, welded)
    grid_faces = len(full.faces)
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
        if len(restored.faces) != grid_faces:
            raise SystemExit("the copy has %d faces" % len(restored.faces))
        print("blender delete-undo %.6f" % took, flush=True)
        restored.free()
    full.free()


main()
