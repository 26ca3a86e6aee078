# The grid of quads that the bmesh peer scripts (delete, extrude, transform) work on:
# side x side quads, welded (Blender's grid, each vertex shared by up to four quads) or
# unwelded (the same quads each with four vertices of its own, as our benchmark files
# hold them).
import math
import sys

import bmesh


def arguments():
    """FACES, ROUNDS and whether welded, from the arguments after "--"."""
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    welded = (argv[2] if len(argv) > 2 else "welded") != "unwelded"
    return faces, rounds, welded, argv[3:]


def make_grid(faces, welded):
    """A new bmesh of the grid with about `faces` quads (a square's worth)."""
    side = max(1, int(round(math.sqrt(faces))))
    bm = bmesh.new()
    # Blender counts the segments as quads a row.
    bmesh.ops.create_grid(bm, x_segments=side, y_segments=side, size=side * 0.5)
    if not welded:
        bmesh.ops.split_edges(bm, edges=bm.edges[:])
    bm.verts.ensure_lookup_table()
    bm.faces.ensure_lookup_table()
    if len(bm.faces) != side * side or (not welded and len(bm.verts) != 4 * side * side):
        made = (len(bm.faces), len(bm.verts))
        bm.free()
        raise SystemExit("grid has %d faces and %d vertices, not %d faces" % (made[0], made[1], side * side))
    return bm
