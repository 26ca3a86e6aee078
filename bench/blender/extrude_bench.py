# Times Blender's own bmesh extrusion of separate quads along their normals (each face
# its own prism, as zelk.extrude makes them) inside a grid of as many quads as ours, for
# extrude_bench to hold ours against in the same run.
#
#   blender -b -P bench/blender/extrude_bench.py -- FACES [ROUNDS] [welded|unwelded] [EXTRUDED]
#
# Prints per round "blender extrude SECONDS" and "blender extrude-undo SECONDS" (ROUNDS
# 1 unless given; the caller takes the first round apart and the median of the rest).
# Each round extrudes the first EXTRUDED faces (10 000 unless given, at most FACES) of a
# fresh copy of the grid: the extrusion, the lift of the new caps by 1 along their
# normals and the normals' update are timed. Blender keeps no undo stack without a
# window; its undo of a mesh edit puts back a copy of the whole mesh kept before it, so
# "undo" is making that copy, what the restore costs it at best (as in delete_bench).
# "welded" (the default) is a grid whose quads share their corners; "unwelded" the same
# quads, each with 4 vertices of its own.
import math
import sys
import time

import bmesh


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    welded = (argv[2] if len(argv) > 2 else "welded") != "unwelded"
    extruded = int(argv[3]) if len(argv) > 3 else 10000
    side = max(1, int(round(math.sqrt(faces))))
    full = bmesh.new()
    bmesh.ops.create_grid(full, x_segments=side, y_segments=side, size=side * 0.5)
    if not welded:
        bmesh.ops.split_edges(full, edges=list(full.edges))
    if len(full.faces) != side * side or (not welded and len(full.verts) != 4 * side * side):
        made = len(full.faces)
        full.free()
        raise SystemExit("grid has %d faces, not %d" % (made, side * side))
    extruded = max(1, min(extruded, len(full.faces)))
    print("blender faces %d" % len(full.faces))
    for _ in range(rounds):
        bm = full.copy()
        bm.faces.ensure_lookup_table()
        selected = [bm.faces[i] for i in range(extruded)]
        start = time.perf_counter()
        result = bmesh.ops.extrude_discrete_faces(bm, faces=selected)
        caps = result["faces"]
        # All caps face +z on the grid: one translation lifts them along their normals.
        verts = list({v for f in caps for v in f.verts})
        bmesh.ops.translate(bm, vec=(0.0, 0.0, 1.0), verts=verts)
        bm.normal_update()
        print("blender extrude %.6f" % (time.perf_counter() - start), flush=True)
        if len(bm.faces) != len(full.faces) + 4 * extruded:
            raise SystemExit("the extrusion left %d faces" % len(bm.faces))
        bm.free()
        start = time.perf_counter()
        restored = full.copy()
        took = time.perf_counter() - start
        if len(restored.faces) != side * side:
            raise SystemExit("the copy has %d faces" % len(restored.faces))
        print("blender extrude-undo %.6f" % took, flush=True)
        restored.free()
    full.free()


main()
