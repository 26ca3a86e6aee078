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
import os
import sys
import time

import bmesh

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quad_grid import arguments, make_grid  # noqa: E402


def main():
    faces, rounds, welded, more = arguments()
    extruded = int(more[0]) if more else 10000
    full = make_grid(faces, welded)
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
        if len(restored.faces) != len(full.faces):
            raise SystemExit("the copy has %d faces" % len(restored.faces))
        print("blender extrude-undo %.6f" % took, flush=True)
        restored.free()
    full.free()


main()
