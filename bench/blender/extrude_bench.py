# Times Blender's own bmesh extrusion of separate quads along their normals (each face
# its own prism, as zelk.extrude makes them), for extrude_bench to hold ours against
# in the same run.
#
#   blender -b -P bench/blender/extrude_bench.py -- FACES [ROUNDS] [welded|unwelded]
#
# Prints per round "blender extrude SECONDS" and "blender extrude-undo SECONDS" (ROUNDS
# 1 unless given; the caller takes the first round apart and the median of the rest).
# Each round extrudes a fresh grid: the extrusion, the lift of the new caps by 1 along
# their normals and the normals' update are timed. Blender keeps no undo stack without
# a window; its undo of a mesh edit puts back a copy of the mesh kept before it, so
# "undo" is making that copy. "welded" (the default) is a grid whose quads share their
# corners; "unwelded" the same quads, each with 4 vertices of its own.
import math
import sys
import time

import bmesh


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 10000
    rounds = int(argv[1]) if len(argv) > 1 else 1
    welded = (argv[2] if len(argv) > 2 else "welded") != "unwelded"
    side = max(1, int(round(math.sqrt(faces))))
    for _ in range(rounds):
        bm = bmesh.new()
        bmesh.ops.create_grid(bm, x_segments=side, y_segments=side, size=side * 0.5)
        if not welded:
            bmesh.ops.split_edges(bm, edges=list(bm.edges))
        if len(bm.faces) != side * side or (not welded and len(bm.verts) != 4 * side * side):
            made = len(bm.faces)
            bm.free()
            raise SystemExit("grid has %d faces, not %d" % (made, side * side))
        kept = bm.copy()
        selected = list(bm.faces)
        print("blender faces %d" % len(selected))
        start = time.perf_counter()
        result = bmesh.ops.extrude_discrete_faces(bm, faces=selected)
        caps = result["faces"]
        # All caps face +z on the grid: one translation lifts them along their normals.
        verts = list({v for f in caps for v in f.verts})
        bmesh.ops.translate(bm, vec=(0.0, 0.0, 1.0), verts=verts)
        bm.normal_update()
        print("blender extrude %.6f" % (time.perf_counter() - start), flush=True)
        bm.free()
        start = time.perf_counter()
        restored = kept.copy()
        took = time.perf_counter() - start
        if len(restored.faces) != side * side:
            raise SystemExit("the copy has %d faces" % len(restored.faces))
        print("blender extrude-undo %.6f" % took, flush=True)
        restored.free()
        kept.free()


main()
