# Times Blender's own bmesh extrusion of separate quads along their normals (each face
# its own prism, as zelk.extrude makes them), for extrude_bench to hold ours against
# in the same run.
#
#   blender -b -P bench/blender/extrude_bench.py -- FACES [ROUNDS]
#
# Prints one line per round: "blender extrude SECONDS" (ROUNDS 1 unless given; the
# caller takes the median). Each round extrudes a fresh grid: the extrusion, the
# lift of the new caps by 1 along their normals and the normals' update are timed.
import math
import sys
import time

import bmesh


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 10000
    rounds = int(argv[1]) if len(argv) > 1 else 1
    side = max(1, int(round(math.sqrt(faces))))
    for _ in range(rounds):
        bm = bmesh.new()
        bmesh.ops.create_grid(bm, x_segments=side, y_segments=side, size=side * 0.5)
        if len(bm.faces) != side * side:
            made = len(bm.faces)
            bm.free()
            raise SystemExit("grid has %d faces, not %d" % (made, side * side))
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


main()
