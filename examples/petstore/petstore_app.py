"""A small pet store: the Flask application whose API the example's test suite measures.

Pets live in memory, one store per application instance. Everything is served under /api, the
server URL of openapi.yaml."""

import collections
import datetime
import itertools
from xml.sax.saxutils import escape

import flask

API_KEY = "let-me-in"
SEED = [
    {"id": 1, "name": "Rex", "tag": "dog"},
    {"id": 2, "name": "Tom", "tag": "cat"},
    {"id": 3, "name": "Nemo", "tag": "fish"},
]


def error(status, message):
    return flask.jsonify({"code": status, "message": message}), status


def pet_xml(pet):
    fields = "".join(f"<{key}>{escape(str(value))}</{key}>" for key, value in pet.items())
    return f'<?xml version="1.0" encoding="UTF-8"?><pet>{fields}</pet>'


def create_app():
    app = flask.Flask("petstore")
    pets = {pet["id"]: dict(pet) for pet in SEED}
    visits = []
    next_id = itertools.count(len(SEED) + 1)

    def find(pet_id):
        pet = pets.get(pet_id)
        if pet is None:
            flask.abort(404, f"no pet with id {pet_id}")
        return pet

    @app.errorhandler(404)
    def not_found(exc):
        return error(404, exc.description)

    @app.get("/api/pets")
    def list_pets():
        try:
            limit = int(flask.request.args.get("limit", 20))
        except ValueError:
            return error(400, "limit must be an integer")
        if not 1 <= limit <= 100:
            return error(400, "limit must lie between 1 and 100")
        tag = flask.request.args.get("tag")
        found = [pet for pet in pets.values() if tag is None or pet.get("tag") == tag]
        response = flask.jsonify(found[:limit])
        request_id = flask.request.headers.get("X-Request-Id")
        if request_id:
            response.headers["X-Request-Id"] = request_id
        return response

    @app.post("/api/pets")
    def create_pet():
        body = flask.request.get_json(silent=True)
        if not isinstance(body, dict) or not isinstance(body.get("name"), str) or not body["name"]:
            return error(422, "a pet needs a name")
        pet = {"id": next(next_id), "name": body["name"]}
        if isinstance(body.get("tag"), str):
            pet["tag"] = body["tag"]
        pets[pet["id"]] = pet
        return flask.jsonify(pet), 201

    @app.get("/api/pets/<int:pet_id>")
    def show_pet(pet_id):
        pet = find(pet_id)
        if flask.request.accept_mimetypes.best_match(["application/json", "application/xml"]) == "application/xml":
            return flask.Response(pet_xml(pet), mimetype="application/xml")
        return flask.jsonify(pet)

    @app.put("/api/pets/<int:pet_id>")
    def replace_pet(pet_id):
        pet = find(pet_id)
        body = flask.request.get_json(silent=True) or {}
        pet.update({key: body[key] for key in ("name", "tag") if isinstance(body.get(key), str)})
        return flask.jsonify(pet)

    @app.delete("/api/pets/<int:pet_id>")
    def delete_pet(pet_id):
        if flask.request.headers.get("X-Api-Key") != API_KEY:
            return error(401, "a valid X-Api-Key header is required")
        find(pet_id)
        del pets[pet_id]
        return "", 204

    @app.post("/api/pets/<int:pet_id>/visits")
    def add_visit(pet_id):
        find(pet_id)
        form = flask.request.form
        try:
            date = datetime.date.fromisoformat(form["date"])
            weight = float(form["weight"]) if "weight" in form else None
        except (KeyError, ValueError):
            return error(422, "a visit needs a date (YYYY-MM-DD) and a numeric weight, if any")
        visit = {"petId": pet_id, "date": date.isoformat(), "reason": form.get("reason", "check-up")}
        if weight is not None:
            visit["weight"] = weight
        visits.append(visit)
        return flask.jsonify(visit), 201

    @app.get("/api/store/inventory")
    def inventory():
        counts = collections.Counter(pet.get("tag", "untagged") for pet in pets.values())
        return flask.jsonify(counts)

    # Served but not described in openapi.yaml: requests to it show up as unmatched.
    @app.get("/api/health")
    def health():
        return {"status": "ok"}

    return app
