"""`datagen`: a data-generation run spread over a Dask cluster in chunks.
Chunk i is datagen with one worker and seed SEED * 2^32 + i, stopped after
--chunk positions (the game under way is played out). Each chunk's data is
written on this machine as a shard in OUTPUT.shards/ (whole, or not at
all), so an interrupted run keeps what it has, and a rerun with the same
arguments redoes no finished chunk. When all are there they are joined in
order into OUTPUT and the shards removed.
"""
import json
import os
import time

import connect
import tasks
from shipping import Shipment, file_key

DRIVER_OWN = ("--workers", "--seed", "--positions", "--output", "--time")


def add_arguments(parser, root):
    parser.add_argument("--datagen", default=os.path.join(root, "build", "tools", "datagen"),
                        help="the generator (default: build/tools/datagen)")
    parser.add_argument("--output", required=True, help="the joined data file (must not exist yet)")
    parser.add_argument("--positions", type=int, required=True, help="positions in all, at least")
    parser.add_argument("--chunk", type=int, default=10000, help="positions per chunk (10000)")
    parser.add_argument("--seed", type=int, default=1, help="the run's seed (1), below 2^32")


def shard_name(i):
    return "chunk-%06d" % i


def run(args, datagen_arguments):
    for a in datagen_arguments:
        if a in DRIVER_OWN:
            raise SystemExit("cluster datagen: %s is the driver's own" % a)
    if args.positions < 1 or args.chunk < 1 or not 0 <= args.seed < 2 ** 32:
        raise SystemExit("cluster datagen: --positions and --chunk of 1 or more, --seed below 2^32")
    chunks = -(-args.positions // args.chunk)
    sizes = [min(args.chunk, args.positions - i * args.chunk) for i in range(chunks)]
    shards = args.output + ".shards"
    # Programs and files by content: a network changed at the same path is another run.
    plan = {"datagen": file_key(args.datagen), "arguments": [file_key(a) for a in datagen_arguments],
            "seed": args.seed, "chunk": args.chunk, "positions": args.positions}
    plan_path = os.path.join(shards, "run.json")
    if os.path.exists(plan_path):
        with open(plan_path, encoding="utf-8") as f:
            if json.load(f) != plan:
                raise SystemExit("cluster datagen: %s was started with other arguments, another datagen "
                                 "build or other files (a network); rerun that command, or remove the folder"
                                 % shards)
    elif os.path.exists(args.output):
        raise SystemExit("cluster datagen: %s exists already" % args.output)
    else:
        os.makedirs(shards, exist_ok=True)
        with open(plan_path + ".part", "w", encoding="utf-8") as f:
            json.dump(plan, f, indent=1)
        os.replace(plan_path + ".part", plan_path)

    todo = [i for i in range(chunks) if not os.path.exists(os.path.join(shards, shard_name(i)))]
    connect.say("cluster datagen: %d chunks of up to %d positions, %d done already, %d to do" % (
        chunks, args.chunk, chunks - len(todo), len(todo)))
    positions = games = 0
    started = time.monotonic()
    if todo:
        client, cluster = connect.open_client(args)
        started = time.monotonic()  # the rate leaves the cluster's start-up out
        futures = {}
        try:
            from distributed import as_completed
            ship = Shipment(client)
            datagen = ship.add(args.datagen)
            passed = [ship.word(a) for a in datagen_arguments]
            files = ship.files

            def submit(indices):
                n = len(indices)
                more = connect.submit(client, tasks.generate_chunk, [files[datagen]] * n, [files] * n, [passed] * n,
                                      [args.seed * 2 ** 32 + i for i in indices], [sizes[i] for i in indices],
                                      key=["chunk-%d-%s" % (i, os.urandom(4).hex()) for i in indices])
                futures.update(zip(more, indices))
                return more

            done = chunks - len(todo)
            queue = as_completed(submit(todo))
            for future in queue:
                i = futures.pop(future)
                if future.status != "finished":
                    if ship.renew():  # a file lost with its worker: the chunk again, with a new copy
                        queue.update(submit([i]))
                        continue
                    raise SystemExit("cluster datagen: chunk %d failed: %s" % (i, future.exception()))
                r = future.result()
                path = os.path.join(shards, shard_name(i))
                with open(path + ".part", "wb") as f:
                    f.write(r["data"])
                    f.flush()
                    os.fsync(f.fileno())
                os.replace(path + ".part", path)
                done += 1
                positions += r["positions"]
                games += r["games"]
                elapsed = time.monotonic() - started
                connect.say("[%d/%d chunks] positions %d, games %d, %.1f positions per second" % (
                    done, chunks, positions, games, positions / max(elapsed, 1e-9)))
        except KeyboardInterrupt:
            connect.interrupted("cluster datagen: interrupted; the finished chunks stay in %s: run the same "
                                "command to go on" % shards)
            client.cancel(list(futures))
            return 130
        finally:
            connect.close(client, cluster)

    part = args.output + ".part"
    with open(part, "wb") as out:
        for i in range(chunks):
            with open(os.path.join(shards, shard_name(i)), "rb") as f:
                while block := f.read(1 << 20):
                    out.write(block)
        out.flush()
        os.fsync(out.fileno())
    os.replace(part, args.output)
    for name in os.listdir(shards):
        os.remove(os.path.join(shards, name))
    os.rmdir(shards)
    connect.say("cluster datagen: %s written from %d chunks (this run: %d positions in %.0f s)" % (
        args.output, chunks, positions, time.monotonic() - started))
    return 0
